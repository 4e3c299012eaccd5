"""Many clients at once: the survey flow, the panel, /healthz and clients that hang up, then
SIGTERM while the load still runs. scripts/test also runs this against the ThreadSanitizer
build, so the server's standard error must stay free of sanitizer reports."""
import concurrent.futures
import http.client
import json
import os
import signal
import socket
import threading
import time
import urllib.parse
import uuid

from harness import Server

SENHA = "segredo-da-carga"
SANITIZER_MARKS = ("ThreadSanitizer", "AddressSanitizer", "LeakSanitizer", "runtime error:")


def start(database_url):
    env = {"DATABASE_URL": database_url, "SENHA_PAINEL": SENHA}
    for name in ("TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"):
        env[name] = os.environ.get(name)
    return Server(env=env).start().wait_ready(timeout=60)


def survey_round(s, produto):
    body = {"produto_nome": produto, "inquilino_codigo": "T1", "inquilino_nome": "Tenant",
            "usuario_codigo": f"u-{uuid.uuid4().hex[:12]}", "usuario_nome": "Fulana",
            "usuario_email": "fulana@exemplo.com"}
    got = s.request("POST", "/api/u-zo.nps/pedido", body=json.dumps(body))
    assert got.status == 200, got.body
    answer = got.json()
    assert answer["pode_abrir"] is True, (answer, [l for l in s.log_lines() if "level=ERROR" in l
                                                   or "level=WARN" in l][-5:])
    path = f"/api/u-zo.nps/{answer['produto']}/{answer['id']}"
    assert s.request("PATCH", path, body='{"nota":8}').status == 200
    assert s.request("PATCH", path, body='{"justificativa":"ok","finalizar":true}').status == 200
    assert s.request("GET", f"/u-zo.nps/{answer['produto']}/{answer['id']}/form").status == 200


def hang_up(port, how):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as c:
        if how == "mid-head":
            c.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\nX-")
        elif how == "mid-body":
            c.sendall(b"POST /api/u-zo.nps/pedido HTTP/1.1\r\nHost: x\r\nContent-Length: 500\r\n\r\n{\"pro")
        else:  # a whole request, gone before the answer is read
            c.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")
        c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")


def client(s, token, n, worker):
    for i in range(n):
        kind = (worker + i) % 5
        if kind == 0:
            survey_round(s, f"Carga {worker % 3}")
        elif kind == 1:
            r = s.request("GET", "/painel/", headers={"Cookie": f"uzo_nps_painel={token}"})
            assert r.status == 200
        elif kind == 2:
            assert s.request("GET", "/healthz").status == 200
        else:
            hang_up(s.port, ("mid-head", "mid-body", "unread")[i % 3])


def login(s):
    r = s.request("POST", "/painel/login", body=f"senha={urllib.parse.quote(SENHA)}",
                  headers={"Content-Type": "application/x-www-form-urlencoded"})
    return r.header("Set-Cookie").split(";")[0].split("=", 1)[1]


def assert_no_sanitizer_report(s):
    err = s.stderr
    assert not any(mark in err for mark in SANITIZER_MARKS), err[-4000:]


def test_concurrent_clients_then_sigterm_under_load(database_url):
    s = start(database_url)
    try:
        token = login(s)
        with concurrent.futures.ThreadPoolExecutor(max_workers=12) as pool:
            for f in [pool.submit(client, s, token, 50, w) for w in range(12)]:
                f.result()
        assert s.request("GET", "/healthz").status == 200

        stop = threading.Event()

        def until_stopped(worker):
            while not stop.is_set():
                try:
                    r = s.request("GET", "/healthz" if worker % 2 else "/painel/",
                                  headers={"Cookie": f"uzo_nps_painel={token}"}, timeout=10)
                except (OSError, http.client.HTTPException):
                    time.sleep(0.01)  # refused or cut once the shutdown began
                    continue
                assert r.status == 200

        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            futures = [pool.submit(until_stopped, w) for w in range(8)]
            time.sleep(1.0)
            s.signal(signal.SIGTERM)
            assert s.wait_exit(timeout=60) == 0, s.stderr[-4000:]
            stop.set()
            for f in futures:
                f.result()
        assert_no_sanitizer_report(s)
    finally:
        s.stop()
