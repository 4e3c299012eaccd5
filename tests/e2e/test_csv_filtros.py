"""The answer export as the panel links it: the semicolon file as browsers ask for it, and every
filter of the page it was asked from."""
import csv
import html
import io
import re
import socket
import uuid

import pytest

from test_painel import login, token_de


@pytest.fixture(scope="module")
def token(server):
    return token_de(login(server))


def get(server, token, path):
    return server.request("GET", path, headers={"Cookie": f"uzo_nps_painel={token}"}, timeout=60)


def get_cru(server, token, path):
    """The request line exactly as given, as a browser sends a ";" in a query."""
    with socket.create_connection(("127.0.0.1", server.port), timeout=20) as sock:
        sock.sendall(f"GET {path} HTTP/1.1\r\nHost: x\r\nCookie: uzo_nps_painel={token}\r\n"
                     "Connection: close\r\n\r\n".encode())
        dados = b""
        while chunk := sock.recv(65536):
            dados += chunk
    cabeca, _, corpo = dados.partition(b"\r\n\r\n")
    return int(cabeca.split()[1]), cabeca.decode(), corpo


def linhas(corpo, sep=","):
    texto = corpo.decode("utf-8").lstrip("\ufeff")
    return list(csv.reader(io.StringIO(texto), delimiter=sep))


@pytest.fixture(scope="module")
def produto(server, db, token):
    p = "csvf_" + uuid.uuid4().hex[:8]
    assert get(server, token, f"/painel?produto={p}").status == 200
    with db.cursor() as cur:
        # (tenant, language, score, days ago)
        for inq, idioma, nota, dias in [("t1", "es", 2, 1), ("t1", None, 9, 2), ("t1", "en", 10, 3),
                                        ("t2", "es", 7, 4), ("t2", "es", 10, 5), ("t1", "es", 5, 400)]:
            cur.execute(
                f"INSERT INTO nps_{p} (inquilino_codigo, inquilino_nome, usuario_nome, status, respondido_em,"
                " nota, idioma) VALUES (%s, 'T', 'U', 'respondido', now() - %s * interval '1 day', %s, %s)",
                (inq, dias, nota, idioma))
    return p


def notas(rows):
    return sorted(int(r[3]) for r in rows[1:])


@pytest.mark.parametrize("sep", [";", "%3B", "%3b"])
def test_semicolon_as_sent_or_encoded(server, token, produto, sep):
    status, cabeca, corpo = get_cru(server, token, f"/painel/respostas.csv?produto={produto}&separador={sep}"
                                                   "&baixas=1")
    assert status == 200, cabeca
    rows = linhas(corpo, ";")
    assert rows[0][-1] == "idioma" and len(rows[0]) == 13
    assert notas(rows) == [2, 5]  # "&" still splits: baixas=1 holds


@pytest.mark.parametrize("query, esperado", [
    ("idioma=es", [2, 5, 7, 10]),
    ("idioma=pt-BR", [9]),             # a row without a language is Portuguese, as the panel shows it
    ("grupo=promotor", [9, 10, 10]),
    ("grupo=promotores", [9, 10, 10]),  # the panel's old spelling, in bookmarks
    ("grupo=neutro&idioma=es", [7]),
    ("grupo=promotor&baixas=1", []),
    ("inquilino=t1&idioma=es", [2, 5]),
])
def test_language_and_group_filters(server, token, produto, query, esperado):
    r = get(server, token, f"/painel/respostas.csv?produto={produto}&{query}")
    assert r.status == 200, r.text
    assert notas(linhas(r.body)) == esperado


@pytest.mark.parametrize("query, mensagem", [
    ("idioma=fr", "idioma invalido: use pt-BR, es ou en"),
    ("grupo=todos", "grupo invalido: use detrator, neutro ou promotor"),
    ("separador=%3B%3B", "separador invalido: use , ou ;"),
])
def test_bad_filters(server, token, produto, query, mensagem):
    r = get(server, token, f"/painel/respostas.csv?produto={produto}&{query}")
    assert (r.status, r.text) == (400, mensagem)


def links_csv(page):
    return [html.unescape(h) for h in re.findall(r'href="(/painel/respostas\.csv\?[^"]*)"', page)]


@pytest.mark.parametrize("pagina, esperado", [
    # The panel's filters: low scores and the language.
    ("/painel?produto={p}&baixas=1&idioma=es", [2, 5]),
    # The analysis' tenant and period: 1 month and the current one leaves out the answer of 400 days ago.
    ("/painel/analise?produto={p}&inquilino=t1&meses=1", [2, 9, 10]),
    # The explorer's group, tenant and days.
    ("/painel/comentarios?produto={p}&grupo=promotor&inquilino=t2", [10]),
])
def test_panel_links_both_files_with_the_page_filters(server, token, produto, pagina, esperado):
    page = get(server, token, pagina.format(p=produto)).text
    virgula, ponto = links_csv(page)
    assert ponto == virgula + "&separador=%3B"
    assert notas(linhas(get(server, token, virgula).body)) == esperado
    assert notas(linhas(get(server, token, ponto).body, ";")) == esperado
