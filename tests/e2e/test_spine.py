"""The server process and its HTTP front: start-up, configuration, chain, shutdown."""
import gzip
import re
import signal
import socket
import time
import zlib

import pytest

from harness import DEPLOY, Server, free_port, http_request

CORS = {
    "Access-Control-Allow-Origin": "*",
    "Access-Control-Allow-Methods": "GET,POST,PATCH,OPTIONS",
    "Access-Control-Allow-Headers": "Content-Type, HX-Request",
    "Access-Control-Max-Age": "600",
}


def assert_cors(resp):
    for k, v in CORS.items():
        assert resp.header(k) == v, k


def test_options_answers_204_with_cors_on_any_path(server):
    r = server.request("OPTIONS", "/qualquer")
    assert r.status == 204
    assert r.body == b""
    assert_cors(r)
    time.sleep(0.1)
    line = server.log_lines("http_request")[-1]
    assert "metodo=OPTIONS path=/qualquer status=204 " in line
    assert " bytes=0 " in line


def test_router_answers_404_and_405(server):
    r = server.request("GET", "/nao-existe")
    assert r.status == 404
    assert r.body == b"404 page not found\n"
    assert r.header("Content-Type") == "text/plain; charset=utf-8"
    assert r.header("X-Content-Type-Options") == "nosniff"
    assert_cors(r)
    for path in ("/api/u-zo.nps", "/u-zo.nps/"):
        assert server.request("GET", path).status == 404, path

    for method, path, allow in [("POST", "/healthz", ["GET", "HEAD"]),
                                ("GET", "/api/u-zo.nps/pedido", ["POST"]),
                                ("GET", "/api/u-zo.nps/x/y", ["PATCH"])]:
        r = server.request(method, path)
        assert r.status == 405, (method, path)
        assert r.header_all("Allow") == allow

    # Health checkers probe with HEAD: the GET answer without its body.
    for path in ("/healthz", "/readyz"):
        r = server.request("HEAD", path)
        assert (r.status, r.body) == (200, b""), path

    r = server.request("BREW", "/healthz")
    assert r.status == 405
    assert r.header("Allow") is None
    assert r.body == b""


def test_healthz_and_request_log_line(server):
    r = server.request("GET", "/healthz", headers={"X-Request-Id": "abc"})
    assert r.status == 200
    assert r.body == b""
    time.sleep(0.1)
    line = server.log_lines("http_request")[-1]
    assert re.fullmatch(
        r"time=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d) level=INFO msg=http_request "
        r"metodo=GET path=/healthz status=200 dur_ms=\d+ bytes=0 ip_real=127\.0\.0\.1 request_id=abc",
        line), line


def test_request_ids_count_up_with_one_prefix(server):
    server.request("GET", "/healthz?x=1")
    server.request("GET", "/a%20b")
    time.sleep(0.1)
    lines = server.log_lines("http_request")[-2:]
    ids = [re.search(r"request_id=(\S+)$", l).group(1) for l in lines]
    prefixes = {i.rsplit("-", 1)[0] for i in ids}
    counters = [int(i.rsplit("-", 1)[1]) for i in ids]
    assert len(prefixes) == 1 and re.fullmatch(r"[^/]+/[A-Za-z0-9]{10}", prefixes.pop())
    assert counters[1] == counters[0] + 1
    assert all(len(i.rsplit("-", 1)[1]) >= 6 for i in ids)
    assert "path=/healthz status" in lines[0]  # the query string is never logged
    assert 'path="/a b" status=404' in lines[1]


def test_real_ip_header_rules(server):
    cases = [({"X-Forwarded-For": "203.0.113.7, 10.0.0.1"}, "203.0.113.7"),
             ({"X-Forwarded-For": "203.0.113.7 , 10.0.0.1"}, "127.0.0.1"),
             ({"True-Client-IP": "bogus", "X-Real-IP": "198.51.100.2"}, "127.0.0.1"),
             ({"X-Real-IP": "2001:db8::1"}, "2001:db8::1")]
    for headers, want in cases:
        server.request("GET", "/healthz", headers=headers)
        time.sleep(0.05)
        assert f" ip_real={want} " in server.log_lines("http_request")[-1] + " ", headers


def test_compression_negotiation(server):
    # A JSON answer: the survey request with an empty body is refused with a JSON error.
    for accept, decode in [("gzip, deflate", gzip.decompress),
                           ("deflate", lambda b: zlib.decompress(b, -15))]:
        r = server.request("POST", "/api/u-zo.nps/pedido", body=b"", headers={"Accept-Encoding": accept})
        enc = accept.split(",")[0]
        assert r.header("Content-Encoding") == enc
        assert "Accept-Encoding" in r.header("Vary")
        assert decode(r.body) == b'{"error":"json_invalido"}\n'
    r = server.request("POST", "/api/u-zo.nps/pedido", body=b"")
    assert r.header("Content-Encoding") is None
    assert r.body == b'{"error":"json_invalido"}\n'


def test_body_over_limit_fails_the_read(server):
    big = b'{"produto_nome":"' + b"a" * 70000 + b'"}'
    r = server.request("POST", "/api/u-zo.nps/pedido", body=big)
    assert r.status == 400
    assert r.json() == {"error": "json_invalido"}


# --- start-up and shutdown -------------------------------------------------------------


def run_to_exit(env, cwd=None, timeout=20):
    s = Server(env=env, cwd=cwd)
    s.start()
    code = s.wait_exit(timeout)
    return s, code


def test_missing_database_url_exits_2(tmp_path):
    for env in ({}, {"DATABASE_URL": ""}):
        s, code = run_to_exit(env, cwd=tmp_path)
        assert code == 2
        assert s.stderr == "missing DATABASE_URL\n"
        assert s.stdout == ""


def test_environment_wins_over_dotenv(tmp_path):
    (tmp_path / ".env").write_text("DATABASE_URL=postgres://x@127.0.0.1:1/x\n")
    s, code = run_to_exit({"DATABASE_URL": ""}, cwd=tmp_path)
    assert code == 2
    assert "missing DATABASE_URL" in s.stderr


def test_dotenv_supplies_database_url(tmp_path, database_url):
    (tmp_path / "web").symlink_to(DEPLOY / "web")
    port = free_port()
    (tmp_path / ".env").write_text(f"export DATABASE_URL='{database_url}'\nADDR=127.0.0.1:{port}\n")
    s = Server(env={"ADDR": None}, cwd=tmp_path, port=port)
    s.env.pop("ADDR", None)
    s.start()
    try:
        s.wait_ready()
        assert http_request(port, "GET", "/healthz").status == 200
    finally:
        s.stop()


def test_invalid_dotenv_contributes_nothing(tmp_path):
    (tmp_path / ".env").write_text("DATABASE_URL=postgres://x@127.0.0.1:1/x\nBAD-KEY=1\n")
    s, code = run_to_exit({}, cwd=tmp_path)
    assert code == 2
    assert s.stderr == "missing DATABASE_URL\n"


def test_unreachable_database_exits_1_without_the_password():
    port = free_port()
    url = f"postgres://nps:SuperSecreta123@127.0.0.1:{port}/nps?connect_timeout=2"
    s, code = run_to_exit({"DATABASE_URL": url})
    assert code == 1
    out = s.stdout + s.stderr
    assert re.search(r"level=INFO msg=\"db connect: ", out), out
    assert "SuperSecreta123" not in out


def test_an_address_taken_by_another_program_exits_1_after_no_start_line(database_url):
    # Taken without SO_REUSEPORT, as any other program would hold it: a restart may mend
    # that, so the status is 1, and the start line never claims a listener it does not have.
    with socket.socket() as holder:
        holder.bind(("127.0.0.1", 0))
        holder.listen()
        port = holder.getsockname()[1]
        s, code = run_to_exit({"DATABASE_URL": database_url, "ADDR": f"127.0.0.1:{port}"})
    assert code == 1
    assert "servidor_iniciado" not in s.stdout
    assert re.search(r'level=INFO msg="listen: listen tcp 127\.0\.0\.1:\d+: bind: address already in use"',
                     s.stdout), s.stdout


def test_sigterm_while_idle_exits_0(database_url):
    s = Server(env={"DATABASE_URL": database_url}).start().wait_ready()
    s.signal(signal.SIGTERM)
    assert s.wait_exit(12) == 0
    assert s.log_lines()[-1].endswith("level=INFO msg=servidor_finalizado")


def test_sigterm_with_kept_connections_on_both_listeners_exits_0(database_url):
    """Twenty stops, side by side, each with a kept connection that was answered and one that
    never sent a request, on the public address and on the metrics address."""
    runs = []
    for _ in range(20):
        s = Server(env={"DATABASE_URL": database_url, "METRICS_ADDR": f"127.0.0.1:{free_port()}"})
        runs.append(s.start())
    for s in runs:
        s.wait_ready()
    kept = []
    for s in runs:
        metrics_port = int(s.env["METRICS_ADDR"].rsplit(":", 1)[1])
        for port, path in ((s.port, "/healthz"), (metrics_port, "/metrics")):
            answered = socket.create_connection(("127.0.0.1", port))
            answered.sendall(f"GET {path} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
            assert answered.recv(65536).startswith(b"HTTP/1.1 200")
            kept += [answered, socket.create_connection(("127.0.0.1", port))]
    for s in runs:
        s.signal(signal.SIGTERM)
    assert [s.wait_exit(15) for s in runs] == [0] * 20
    for s in runs:
        assert s.log_lines()[-1].endswith("level=INFO msg=servidor_finalizado"), s.stdout
    for c in kept:
        c.close()


def test_sigterm_lets_a_running_request_finish_and_second_signal_is_absorbed(database_url):
    s = Server(env={"DATABASE_URL": database_url}).start().wait_ready()
    # A request whose body arrives slowly keeps the handler busy while the server drains.
    conn = socket.create_connection(("127.0.0.1", s.port))
    body = b'{"produto_nome":"x"}'
    conn.sendall(b"POST /api/u-zo.nps/pedido HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % len(body))
    conn.sendall(body[:5])
    time.sleep(0.3)
    s.signal(signal.SIGTERM)
    time.sleep(0.3)
    s.signal(signal.SIGINT)
    time.sleep(0.3)
    assert s.proc.poll() is None
    conn.sendall(body[5:])
    reply = conn.recv(65536)
    assert reply.startswith(b"HTTP/1.1 400"), reply
    conn.close()
    assert s.wait_exit(12) == 0
    assert "msg=erro_no_shutdown" not in s.stdout
    assert s.log_lines()[-1].endswith("msg=servidor_finalizado")


def test_shutdown_gives_up_after_10_seconds(database_url):
    s = Server(env={"DATABASE_URL": database_url}).start().wait_ready()
    conn = socket.create_connection(("127.0.0.1", s.port))
    # A body that never arrives keeps the request in flight past the drain deadline.
    conn.sendall(b"POST /api/u-zo.nps/pedido HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{")
    time.sleep(0.3)
    started = time.monotonic()
    s.signal(signal.SIGTERM)
    assert s.wait_exit(30) == 0
    assert time.monotonic() - started >= 9.5
    lines = s.log_lines()
    erro = [i for i, l in enumerate(lines)
            if l.endswith('level=ERROR msg=erro_no_shutdown err="context deadline exceeded"')]
    fim = [i for i, l in enumerate(lines) if l.endswith("level=INFO msg=servidor_finalizado")]
    assert erro and fim and fim[0] == erro[0] + 1, lines
    conn.close()


@pytest.mark.parametrize("addr", [None, ""], ids=["unset", "empty"])
def test_default_address_is_port_8080(database_url, addr):
    with socket.socket() as probe:
        if probe.connect_ex(("127.0.0.1", 8080)) == 0:
            pytest.skip("port 8080 is in use on this machine")
    s = Server(env={"DATABASE_URL": database_url}, port=8080)
    if addr is None:
        s.env.pop("ADDR")
    else:
        s.env["ADDR"] = addr
    s.start().wait_ready()
    try:
        assert http_request(8080, "GET", "/healthz").status == 200
        assert "msg=servidor_iniciado addr=:8080" in s.stdout
    finally:
        s.stop()
