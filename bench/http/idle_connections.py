"""Opens N keep-alive connections that each made one request, then measures the server.

Prints "<resident KiB> <status of a fresh /healthz> <threads>" while all N stay open and idle.
"""
import socket
import sys
import time

port, pid, n = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
request = b"GET /healthz HTTP/1.1\r\nHost: bench\r\n\r\n"
conns = []
for i in range(n):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(request)
    conns.append(s)
    if len(conns) % 500 == 0:
        for c in conns[-500:]:
            c.recv(4096)
for c in conns[len(conns) - len(conns) % 500:]:
    c.recv(4096)
time.sleep(2)  # let the server park every connection
with open(f"/proc/{pid}/status") as f:
    status_lines = f.read().splitlines()
rss = next(int(l.split()[1]) for l in status_lines if l.startswith("VmRSS:"))
threads = next(int(l.split()[1]) for l in status_lines if l.startswith("Threads:"))
probe = socket.create_connection(("127.0.0.1", port), timeout=5)
probe.sendall(b"GET /healthz HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n")
status = probe.recv(4096).split(b"\r\n", 1)[0].decode()
print(rss, status.replace(" ", "_"), threads)
for c in conns:
    c.close()
