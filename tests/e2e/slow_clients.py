"""Crowds of slow or stalled clients, and a /healthz probe that runs beside them.

Used by the end-to-end tests (is every probe answered?) and by bench/slow-clients (how long
do the probes take?). Everything targets 127.0.0.1 and ends by itself."""
import contextlib
import http.client
import os
import resource
import socket
import threading
import time

# Each crowd: how many clients, and what each sends before it stops.
CROWDS = {
    # A request head that never ends, trickled one byte at a time.
    "slow_headers": 3000,
    # A POST head that declares a body, and no body.
    "stalled_bodies": 1100,
    # Pipelined requests whose answers are never read.
    "deaf_readers": 1100,
}

_STALLED = (b"POST /api/u-zo.nps/pedido HTTP/1.1\r\nHost: h\r\n"
            b"Content-Type: application/json\r\nContent-Length: 65536\r\n\r\n")
_DEAF = b"GET /static/u-zo.nps.js HTTP/1.1\r\nHost: h\r\n\r\n" * 20


def raise_fd_limit():
    """Lets this process (and the server it starts) hold thousands of sockets."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def thread_count(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


@contextlib.contextmanager
def crowd(kind, port, count=None):
    """Opens the crowd, keeps it going while the block runs, then closes every client."""
    count = count or CROWDS[kind]
    socks = []
    stop = threading.Event()
    trickler = None
    try:
        for _ in range(count):
            s = socket.socket()
            if kind == "deaf_readers":
                # Small buffers and segments keep the kernel from taking all the answers
                # on the client's behalf: the server is left holding them.
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 1024)
            s.settimeout(10)
            s.connect(("127.0.0.1", port))
            socks.append(s)
            if kind == "slow_headers":
                s.sendall(b"GET /healthz HTTP/1.1\r\nHost: h\r\n")
            elif kind == "stalled_bodies":
                s.sendall(_STALLED)
            else:
                s.setblocking(False)
                with contextlib.suppress(BlockingIOError):
                    s.send(_DEAF)
        if kind == "slow_headers":
            def trickle():
                while not stop.wait(0.5):
                    for s in socks:
                        with contextlib.suppress(OSError):
                            s.send(b"X")
            trickler = threading.Thread(target=trickle, daemon=True)
            trickler.start()
        yield socks
    finally:
        stop.set()
        if trickler:
            trickler.join()
        for s in socks:
            s.close()


def probe(port, seconds, interval=0.05, timeout=10):
    """GET /healthz on a new connection every `interval` for `seconds`. Gives the latency in
    seconds of each probe, or None for one that got no 200."""
    results = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        start = time.monotonic()
        try:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
            conn.request("GET", "/healthz")
            ok = conn.getresponse().status == 200
            conn.close()
        except OSError:
            ok = False
        results.append(time.monotonic() - start if ok else None)
        time.sleep(max(0.0, interval - (time.monotonic() - start)))
    return results
