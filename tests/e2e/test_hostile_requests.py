"""Inputs that once ended the server or confused its framing: each gets its answer, and the
server lives on."""
import json
import socket
import uuid

import pytest

BIG = b"a" * 65536
FIELD = b"a" * 16384  # within the head limit of 32 KiB
TE = b"POST /healthz HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: "
SMUGGLED = b"GET /smuggled HTTP/1.1\r\nHost: h\r\n\r\n"
CLOSE = b"Connection: close\r\n"


def exchange(port, data, timeout=5):
    """Sends `data` (the server may close before taking all) and gives what comes back."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        try:
            s.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            pass
        out = b""
        try:
            while chunk := s.recv(65536):
                out += chunk
        except ConnectionResetError:
            pass
        return out


def statuses(answer):
    return [int(line[9:12]) for line in answer.split(b"\r\n") if line.startswith(b"HTTP/1.1 ")]


@pytest.mark.parametrize("request_bytes,want", [
    (b"GET /healthz HTTP/1.1\r\nHost: h\r\nX-A: " + FIELD + b"\r\n" + CLOSE + b"\r\n", [200]),
    (b"GET /healthz HTTP/1.0\r\n" + FIELD + b": v\r\n\r\n", [200]),
    (b"GET /healthz HTTP/1.1\r\nHost: h\r\nX-A: " + BIG + b"\r\n" + CLOSE + b"\r\n", [431]),
    (b"GET /healthz HTTP/1.1\r\nHost: h\r\nCookie: " + b"k=v; " * 40000 + b"\r\n" + CLOSE + b"\r\n",
     [431]),
    # Thousands of one-byte ranges of the widget script: the whole file, not a multipart
    # answer many times its size.
    (b"GET /static/u-zo.nps.js HTTP/1.1\r\nHost: h\r\n" + CLOSE + b"Range: bytes=" +
     b",".join(b"%d-%d" % (i, i) for i in range(0, 6000, 2)) + b"\r\n\r\n", [200]),
    (b"GET /healthz HTTP/1.1\r\nHost: h\r\nX-A: " + b"a" * (1 << 20) + b"\r\n\r\n", [431]),
    (TE + b"gzip\r\n\r\n" + SMUGGLED, [400]),
    (TE + b"chunked, chunked\r\n\r\n0\r\n\r\n" + SMUGGLED, [400]),
    (TE + b"gzip, chunked\r\n\r\n0\r\n\r\n" + SMUGGLED, [501]),
    (TE + b"chunked\r\n\r\n2\r\n{}\r\n0\r\nX-T: " + BIG + b"\r\n\r\n", [431]),
    (b"\r\nGET /healthz HTTP/1.1\r\nHost: h\r\n" + CLOSE + b"\r\n", [200]),
    (b"GET /static/%00 HTTP/1.1\r\nHost: h\r\n" + CLOSE + b"\r\n", [404]),
    (b"GET /static/form.css%00 HTTP/1.1\r\nHost: h\r\n" + CLOSE + b"\r\n", [404]),
    (b"GET /static/" + b"a/" * 8000 + b" HTTP/1.1\r\nHost: h\r\n" + CLOSE + b"\r\n", [404]),
], ids=["16k-value", "16k-name-http10", "64k-value", "200k-cookie", "3000-ranges", "head-1MiB",
        "te-gzip", "te-chunked-twice", "te-gzip-chunked", "64k-trailer", "crlf-first",
        "static-nul", "static-name-nul", "8000-segments"])
def test_hostile_request_gets_its_answer(server, request_bytes, want):
    assert statuses(exchange(server.port, request_bytes)) == want
    assert server.request("GET", "/healthz").status == 200
    assert not any("/smuggled" in line for line in server.log_lines("http_request"))


def test_an_answer_does_not_wait_for_a_body_beyond_the_drain_limit(server):
    for sent in (b"", b"b" * 300_000):
        with socket.create_connection(("127.0.0.1", server.port), timeout=3) as s:
            s.sendall(b"POST /healthz HTTP/1.1\r\nHost: h\r\nContent-Length: 100000000\r\n\r\n")
            s.settimeout(0.5)
            try:
                s.sendall(sent)
            except (socket.timeout, OSError):
                pass
            s.settimeout(3)
            head = s.recv(4096)
        assert head.startswith(b"HTTP/1.1 405 "), head
        assert b"\r\nConnection: close\r\n" in head


@pytest.mark.parametrize("method,path", [("POST", "/api/u-zo.nps/pedido"), ("PATCH", None),
                                         ("POST", "/painel/login")])
@pytest.mark.parametrize("expect", [b"", b"Expect: 100-continue\r\n"], ids=["plain", "continue"])
def test_a_body_declared_over_the_limit_is_answered_at_once(server, method, path, expect):
    if path is None:
        r = server.request("POST", "/api/u-zo.nps/pedido", body=json.dumps(
            {"produto_nome": "Limites", "inquilino_codigo": "T1", "inquilino_nome": "Tenant",
             "usuario_codigo": f"u-{uuid.uuid4().hex[:8]}", "usuario_nome": "Fulana",
             "usuario_email": "fulana@exemplo.com", "usuario_telefone": ""}))
        assert r.status == 200, r.body
        path = f"/api/u-zo.nps/{r.json()['produto']}/{r.json()['id']}"
    form = path == "/painel/login"
    with socket.create_connection(("127.0.0.1", server.port), timeout=3) as s:
        s.sendall(method.encode() + b" " + path.encode() + b" HTTP/1.1\r\nHost: h\r\n"
                  b"Content-Type: " + (b"application/x-www-form-urlencoded" if form else
                                       b"application/json") +
                  b"\r\nContent-Length: 10000000\r\n" + expect + b"\r\n{")
        answer = b""
        while chunk := s.recv(65536):  # within the 3 s timeout: the server closes
            answer += chunk
    # The route's own answer for a body too large, never an invitation to send it.
    assert statuses(answer) == [400], answer
    assert b"\r\nConnection: close\r\n" in answer
    if not form:
        assert answer.endswith(b'{"error":"json_invalido"}\n')
