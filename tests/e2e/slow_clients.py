"""Crowds of slow or stalled clients, and a /healthz probe that runs beside them.

Used by the end-to-end tests (is every probe answered?) and by bench/slow-clients (how long
do the probes take?). Everything targets 127.0.0.1 and ends by itself."""
import contextlib
import http.client
import multiprocessing
import os
import resource
import socket
import struct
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
    # A POST declaring a body far over the limit, and one byte of it.
    "oversize_bodies": 1100,
    # A POST that waits for 100 Continue before it sends its body.
    "continue_bodies": 1100,
    # Keep-alive connections left idle after one request: more than the server's descriptor
    # limit, held by several processes so that each stays within its own.
    "idle_keepalive": 22000,
}

# Crowds that cost the server memory more than time (bench/slow-clients watches its resident
# memory beside them): held by several processes, like the idle crowd.
MEMORY_CROWDS = {
    # A head of 1.04 MB that never ends.
    "huge_heads": 6000,
    # A POST head that declares a body, and no body, as many as the server keeps open.
    "pending_heads": 17500,
    # Pipelined requests for the widget script whose answers are never read.
    "deaf_crowd": 15000,
}

_STALLED = (b"POST /api/u-zo.nps/pedido HTTP/1.1\r\nHost: h\r\n"
            b"Content-Type: application/json\r\nContent-Length: 65536\r\n\r\n")
_DEAF = b"GET /static/u-zo.nps.js HTTP/1.1\r\nHost: h\r\n\r\n" * 20
_OVERSIZE = (b"POST /api/u-zo.nps/pedido HTTP/1.1\r\nHost: h\r\n"
             b"Content-Type: application/json\r\nContent-Length: 1000000\r\n\r\n{")
_CONTINUE = (b"POST /api/u-zo.nps/pedido HTTP/1.1\r\nHost: h\r\n"
             b"Content-Type: application/json\r\nContent-Length: 100\r\n"
             b"Expect: 100-continue\r\n\r\n")
_IDLE_PER_PROCESS = 7500
_HUGE = b"GET /healthz HTTP/1.1\r\nHost: h\r\nX-A: " + b"a" * 1_040_000
_PENDING = (b"POST /api/u-zo.nps/pedido HTTP/1.1\r\nHost: h\r\n"
            b"Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n")


def raise_fd_limit():
    """Lets this process (and the server it starts) hold thousands of sockets."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def thread_count(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def _hold_idle(port, count, ready, stop, kind="idle_keepalive"):
    """In a process of its own: `count` connections that each send what `kind` sends (for
    the idle crowd, one request whose answer they read) and stay."""
    raise_fd_limit()
    socks = []
    for _ in range(count):
        s = socket.socket()
        # Closed with a reset, so that thousands of them leave no TIME_WAIT behind.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        if kind == "deaf_crowd":
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 1024)
        s.settimeout(10)
        try:
            s.connect(("127.0.0.1", port))
            if kind == "idle_keepalive":
                s.sendall(b"GET /healthz HTTP/1.1\r\nHost: h\r\n\r\n")
                s.recv(4096)
            elif kind == "pending_heads":
                s.sendall(_PENDING)
            else:
                # As much as the kernel takes now: the server answers or closes meanwhile.
                s.setblocking(False)
                with contextlib.suppress(BlockingIOError):
                    s.send(_HUGE if kind == "huge_heads" else _DEAF)
        except OSError:
            s.close()
            continue
        socks.append(s)
    ready.set()
    stop.wait()
    for s in socks:
        s.close()


@contextlib.contextmanager
def _idle_crowd(port, count, kind="idle_keepalive"):
    mp = multiprocessing.get_context("fork")
    stop = mp.Event()
    procs = []
    try:
        for start in range(0, count, _IDLE_PER_PROCESS):
            ready = mp.Event()
            p = mp.Process(target=_hold_idle,
                           args=(port, min(_IDLE_PER_PROCESS, count - start), ready, stop, kind))
            p.start()
            procs.append((p, ready))
            ready.wait(120)
        yield procs
    finally:
        stop.set()
        for p, _ in procs:
            p.join(30)


@contextlib.contextmanager
def crowd(kind, port, count=None):
    """Opens the crowd, keeps it going while the block runs, then closes every client."""
    count = count or CROWDS.get(kind) or MEMORY_CROWDS[kind]
    if kind == "idle_keepalive" or kind in MEMORY_CROWDS:
        with _idle_crowd(port, count, kind) as procs:
            yield procs
        return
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
            elif kind == "oversize_bodies":
                s.sendall(_OVERSIZE)
            elif kind == "continue_bodies":
                s.sendall(_CONTINUE)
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


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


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
