"""Clients that hang up mid-request, on every kind of route: the server takes it as no failure
of its own (no ERROR line, no 5xx), logs one INFO line naming the route and the client, and
counts the request as canceled."""
import re
import socket
import struct
import time
import uuid

import psycopg2

from api_v1 import TOKEN_BI, api_server
from harness import free_port, http_request
from test_metricas import series
from test_painel import SENHA, login, token_de

CANCELADA = "requisicao cancelada pelo cliente"


def hang_up(port, request):
    """Sends `request`, waits until its work is under way, and resets the connection."""
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(request)
    time.sleep(0.5)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    s.close()


def test_a_client_that_hangs_up_is_canceled_on_every_route(database_url):
    metricas = free_port()
    server = api_server(database_url, SENHA_PAINEL=SENHA, METRICS_ADDR=f"127.0.0.1:{metricas}")
    try:
        produto = f"desiste_{uuid.uuid4().hex[:6]}"
        corpo = ('{"produto_nome":"%s","inquilino_codigo":"T","inquilino_nome":"Tenant",'
                 '"usuario_codigo":"%s","usuario_nome":"User"}')
        assert server.request("POST", "/api/u-zo.nps/pedido", body=corpo % (produto, "a")).status == 200
        sessao = f"Cookie: uzo_nps_painel={token_de(login(server))}\r\n"
        api = f"Authorization: Bearer {TOKEN_BI}\r\n"
        pedido = (corpo % (produto, "b")).encode()
        routes = [
            ("/api/u-zo.nps/pedido", b"POST /api/u-zo.nps/pedido HTTP/1.1\r\nHost: x\r\n"
             b"Content-Type: application/json\r\nContent-Length: %d\r\n\r\n" % len(pedido) + pedido),
            ("/api/v1/produtos/{produto}/respostas",
             f"GET /api/v1/produtos/{produto}/respostas HTTP/1.1\r\nHost: x\r\n{api}\r\n".encode()),
            ("/painel/analise",
             f"GET /painel/analise?produto={produto} HTTP/1.1\r\nHost: x\r\n{sessao}\r\n".encode()),
            ("/painel/comentarios",
             f"GET /painel/comentarios?produto={produto} HTTP/1.1\r\nHost: x\r\n{sessao}\r\n".encode()),
            ("/painel/temas",
             f"GET /painel/temas?produto={produto} HTTP/1.1\r\nHost: x\r\n{sessao}\r\n".encode()),
            ("/painel/respostas.csv",
             f"GET /painel/respostas.csv?produto={produto} HTTP/1.1\r\nHost: x\r\n{sessao}\r\n".encode()),
        ]
        antes = series(http_request(metricas, "GET", "/metrics").text)
        # Every statement on the product's table waits for this lock, as on a slow database.
        holder = psycopg2.connect(database_url)
        with holder.cursor() as cur:
            cur.execute(f"LOCK TABLE nps_{produto} IN ACCESS EXCLUSIVE MODE")
            for _, request in routes:
                hang_up(server.port, request)
            deadline = time.time() + 10
            while time.time() < deadline and len(server.log_lines(CANCELADA)) < len(routes):
                time.sleep(0.05)
        holder.rollback()
        holder.close()

        canceladas = server.log_lines(CANCELADA)
        assert sorted(re.search(r" rota=(\S+)", l)[1] for l in canceladas) == sorted(r for r, _ in routes)
        for line in canceladas:
            assert "level=INFO" in line and " ip_real=127.0.0.1 " in line and " etapa=" in line, line
        assert [l for l in server.log_lines() if "level=ERROR" in l] == []
        pedidos = [l for l in server.log_lines("http_request") if " status=499 " in l]
        assert len(pedidos) == len(routes) and all("cancelado=true" in l and "ip_real=127.0.0.1" in l
                                                   for l in pedidos), pedidos

        texto = http_request(metricas, "GET", "/metrics").text
        depois = series(texto)
        mudou = {k: v - antes.get(k, 0) for k, v in depois.items() if v != antes.get(k, 0)}
        metodo = {"/api/u-zo.nps/pedido": "POST"}
        for rota, _ in routes:
            assert mudou.pop((rota, metodo.get(rota, "GET"), "cancelado")) == 1, rota
        assert [k for k in mudou if k[2] == "5xx"] == [], mudou
        assert re.search(r'^nps_pedidos_total\{resultado="cancelado"\} 1$', texto, re.M), texto
        assert re.search(r'^nps_pedidos_total\{resultado="erro"\} 0$', texto, re.M), texto
    finally:
        server.stop()
