"""The administration panel: access control, the page, and the address echo."""
import json
import re
import urllib.parse
import uuid
from email.utils import parsedate_to_datetime
from datetime import datetime, timedelta, timezone

import pytest

from harness import Server

SENHA = "segredo-do-painel"


def login(server, senha=SENHA, extra=""):
    return server.request("POST", "/painel/login" + extra, body=f"senha={urllib.parse.quote(senha)}",
                          headers={"Content-Type": "application/x-www-form-urlencoded"})


def token_de(resp):
    cookie = resp.header("Set-Cookie")
    return re.match(r"uzo_nps_painel=([0-9a-f]{64});", cookie).group(1)


@pytest.fixture(scope="module")
def token(server):
    return token_de(login(server))


def painel(server, token, query=""):
    return server.request("GET", "/painel" + query, headers={"Cookie": f"uzo_nps_painel={token}"})


def expires_de(parts):
    return parsedate_to_datetime(next(p for p in parts if p.startswith("Expires=")).split("=", 1)[1])


def test_login_sets_a_session_cookie_and_a_device_cookie(server):
    r = login(server)
    assert r.status == 302 and r.header("Location") == "/painel" and r.body == b""
    sessao, dispositivo = ([p.strip() for p in c.split(";")] for c in r.header_all("Set-Cookie"))
    assert sessao[0].startswith("uzo_nps_painel=") and len(sessao[0]) == len("uzo_nps_painel=") + 64
    assert "Path=/" in sessao and "HttpOnly" in sessao and "SameSite=Lax" in sessao
    assert not any(p.startswith(("Max-Age", "Secure", "Domain")) for p in sessao)
    agora = datetime.now(timezone.utc)
    assert abs(expires_de(sessao) - (agora + timedelta(hours=12))) < timedelta(minutes=1)
    assert re.fullmatch(r"uzo_nps_dispositivo=[0-9a-f]{32}\.\d+\.[0-9a-f]{64}", dispositivo[0])
    assert "Path=/painel/login" in dispositivo and "HttpOnly" in dispositivo
    assert "SameSite=Strict" in dispositivo
    assert abs(expires_de(dispositivo) - (agora + timedelta(days=90))) < timedelta(minutes=1)
    assert token_de(login(server)) != token_de(r)  # one session per login, ended one by one


@pytest.mark.parametrize("senha", [SENHA + " ", SENHA.upper(), SENHA[:-1], ""])
def test_wrong_passwords_are_refused(server, senha):
    r = login(server, senha)
    assert (r.status, r.body) == (401, b"senha invalida")


def test_malformed_form_is_400(server):
    r = server.request("POST", "/painel/login", body="senha=%zz",
                       headers={"Content-Type": "application/x-www-form-urlencoded"})
    assert (r.status, r.body) == (400, b"")


def test_guard_wants_an_open_session_among_the_cookies(server, token):
    assert painel(server, token).status == 200
    for bad in ["", token[:-1], token + "0", "f" * 64, token.upper()]:
        r = painel(server, bad)
        assert r.status == 302 and r.header("Location") == "/painel/login", bad
    # A cookie planted by a sibling domain or for a longer path comes first: it must not shut
    # the administrator out.
    for cookies in (f"uzo_nps_painel=x; uzo_nps_painel={token}", f"uzo_nps_painel={token}; uzo_nps_painel=x",
                    f"uzo_nps_painel={'f' * 64}; uzo_nps_painel={token}"):
        assert server.request("GET", "/painel/", headers={"Cookie": cookies}).status == 200, cookies
    assert server.request("GET", "/painel").status == 302
    assert server.request("GET", "/painel/login").status == 200


def test_disabled_panel(database_url):
    s = Server(env={"DATABASE_URL": database_url}).start().wait_ready()
    try:
        assert s.request("GET", "/painel/login").status == 200
        assert (login(s).status, login(s).body) == (401, b"painel desabilitado")
        for path in ("/painel", "/painel/debug/ip"):
            r = s.request("GET", path, headers={"Cookie": "uzo_nps_painel=" + "a" * 64})
            assert (r.status, r.body) == (401, b"painel desabilitado")
    finally:
        s.stop()


def test_restart_voids_the_token(database_url):
    env = {"DATABASE_URL": database_url, "SENHA_PAINEL": "x"}
    s = Server(env=env).start().wait_ready()
    old = token_de(login(s, "x"))
    s.stop()
    s = Server(env=env).start().wait_ready()
    try:
        assert painel(s, old).status == 302
    finally:
        s.stop()


def test_page_shows_default_product_and_pager(server, db, token):
    with db.cursor() as cur:
        cur.execute("SELECT tablename FROM pg_tables WHERE schemaname='public' AND tablename LIKE 'nps_%' ORDER BY 1")
        first = cur.fetchone()
    r = painel(server, token)
    assert r.header("Content-Type") == "text/html; charset=utf-8"
    if first:
        produto = first[0][4:]
        assert f'<option value="{produto}" selected>' in r.text
        assert f'href="/painel?produto={urllib.parse.quote_plus(produto)}&pagina=1">Anterior' in r.text
        assert f'href="/painel?produto={urllib.parse.quote_plus(produto)}&pagina=2">Próxima' in r.text
    assert "Página 1" in r.text


def test_page_rules_and_escaping(server, db, token):
    produto = "painel_" + uuid.uuid4().hex[:6]
    pedido = {"produto_nome": produto, "inquilino_codigo": "<T&>", "inquilino_nome": 'Inq "x"',
              "usuario_codigo": "U1", "usuario_nome": "<b>Fulano</b>"}
    rid = server.request("POST", "/api/u-zo.nps/pedido", body=json.dumps(pedido)).json()["id"]
    server.request("PATCH", f"/api/u-zo.nps/{produto}/{rid}",
                   body=json.dumps({"nota": 3, "justificativa": "<script>x</script>", "finalizar": True}))
    with db.cursor() as cur:
        cur.execute(f"UPDATE nps_{produto} SET respondido_em='2025-03-05T17:07:00Z' WHERE id=%s", (rid,))

    page = painel(server, token, f"?produto={produto}&pagina=7xyz&baixas=1").text
    assert "Página 7" in page
    assert f'href="/painel?produto={produto}&baixas=1&pagina=6">Anterior' in page
    assert f'href="/painel?produto={produto}&baixas=1&pagina=8">Próxima' in page
    assert 'name="baixas" value="1" checked' in page
    first = painel(server, token, f"?produto={produto}&pagina=1").text
    assert "05/03/2025 14:07" in first
    assert "&lt;b&gt;Fulano&lt;/b&gt;" in first and "<b>Fulano</b>" not in first
    assert "&lt;script&gt;x&lt;/script&gt;" in first
    assert "Inq &#34;x&#34;" in first and "(&lt;T&amp;&gt;)" in first
    assert "<td>-</td><td>-</td>" in first  # no e-mail, no phone

    for pagina, want in [("3", 3), ("0", 1), ("-2", 1), ("abc", 1), ("99999999999999999999", 1)]:
        assert f"Página {want}<" in painel(server, token, f"?produto={produto}&pagina={pagina}").text
    assert "checked" not in painel(server, token, f"?produto={produto}&baixas=true").text.split("notas baixas")[0][-40:]

    blank = painel(server, token, "?produto=" + urllib.parse.quote("Meu Produto X")).text
    assert "produto=Meu+Produto+X&pagina=2" in blank
    with db.cursor() as cur:
        cur.execute("SELECT to_regclass('nps_meu_produto_x') IS NOT NULL")
        assert cur.fetchone() == (True,)
    assert 'selected' not in blank

    bad = painel(server, token, "?produto=" + urllib.parse.quote('"<>"')).text
    assert '<p class="badge">produto inválido</p>' in bad


def test_the_answer_list_shows_and_filters_each_answers_language(server, db, token):
    produto = "idiomas_" + uuid.uuid4().hex[:6]
    for usuario, idioma in [("Ana", "es-AR"), ("Bia", "en"), ("Caio", None)]:
        pedido = {"produto_nome": produto, "inquilino_codigo": "T", "inquilino_nome": "I",
                  "usuario_codigo": usuario, "usuario_nome": usuario}
        if idioma:
            pedido["idioma"] = idioma
        rid = server.request("POST", "/api/u-zo.nps/pedido", body=json.dumps(pedido)).json()["id"]
        server.request("PATCH", f"/api/u-zo.nps/{produto}/{rid}",
                       body=json.dumps({"nota": 9, "finalizar": True}))

    def linhas(query):
        page = painel(server, token, f"?produto={produto}{query}").text
        return sorted(re.findall(r"<td><b>9</b></td><td>([^<]*)</td><td>(\w+)", page)), page

    todas, page = linhas("")
    assert todas == [("en", "Bia"), ("es", "Ana"), ("pt-BR", "Caio")]
    assert '<option value="">todos</option>' in page and "selected>es<" not in page
    somente, page = linhas("&idioma=es")
    assert somente == [("es", "Ana")]
    assert '<option value="es" selected>es</option>' in page
    assert f'href="/painel?produto={produto}&idioma=es&pagina=2">Próxima' in page
    # Not a language the form speaks: the whole list, as without the filter.
    assert linhas("&idioma=fr")[0] == todas


def test_debug_ip_echoes_address_headers(server, token):
    r = server.request("GET", "/painel/debug/ip", headers={
        "Cookie": f"uzo_nps_painel={token}", "X-Forwarded-For": "203.0.113.7, 10.0.0.1",
        "User-Agent": "<agente&>"})
    assert r.header("Content-Type") == "application/json"
    assert r.body.endswith(b"\n")
    got = json.loads(r.body)
    assert list(got) == ["remote_addr", "user_agent", "x_forwarded_for", "x_forwarded_host",
                         "x_forwarded_proto", "x_real_ip"]
    assert got["remote_addr"] == "203.0.113.7"
    assert got["x_forwarded_for"] == "203.0.113.7, 10.0.0.1"
    assert got["x_real_ip"] == "" and got["x_forwarded_host"] == ""
    assert b"\\u003cagente\\u0026\\u003e" in r.body


def test_panel_answers_are_neither_cached_nor_framed(server, token):
    wrong = login(server, "errada")
    answers = [server.request("GET", "/painel/login"), wrong, server.request("GET", "/painel"),
               painel(server, token), painel(server, token, "/debug/ip")]
    assert [r.status for r in answers] == [200, 401, 302, 200, 200]
    for r in answers:
        assert r.header("Cache-Control") == "no-store"
        assert r.header("X-Frame-Options") == "DENY"
        assert r.header("Content-Security-Policy") == "frame-ancestors 'none'"
        assert r.header("Access-Control-Allow-Origin") == "*"
    assert server.request("GET", "/healthz").header("X-Frame-Options") is None


def test_query_pairs_and_page_numbers_from_hostile_urls(server, db, token):
    produto = "pagina_" + uuid.uuid4().hex[:6]
    for query in [f"?produto={produto}&pagina=3&x=%zz", f"?x=%zz&produto={produto}&pagina=3",
                  f"?produto={produto}&pagina=3&a;b=1"]:
        page = painel(server, token, query).text
        assert f'href="/painel?produto={produto}&pagina=4">Próxima' in page, query
        assert "Página 3<" in page, query

    assert "Página 1<" in painel(server, token, f"?produto={produto}&pagina=92233720368547758087").text
    top = painel(server, token, f"?produto={produto}&pagina=9223372036854775807")
    assert top.status == 200
    assert "Página 9223372036854775807<" in top.text
    assert "&pagina=9223372036854775806\">Anterior" in top.text
    assert "&pagina=9223372036854775807\">Próxima" in top.text
    assert painel(server, token).status == 200


def test_failed_logins_are_limited_per_address_and_overall(database_url):
    s = Server(env={"DATABASE_URL": database_url, "SENHA_PAINEL": SENHA}).start().wait_ready()
    try:
        def tentar(ip, senha="errada"):
            return s.request("POST", "/painel/login", body=f"senha={senha}",
                             headers={"Content-Type": "application/x-www-form-urlencoded",
                                      "X-Real-IP": ip})

        for _ in range(3):
            assert tentar("198.51.100.1", SENHA).status == 302  # good logins cost nothing
        assert [tentar("198.51.100.1").status for _ in range(10)] == [401] * 10
        limited = tentar("198.51.100.1", SENHA)
        assert limited.status == 429 and limited.body == b"muitas tentativas"
        assert 1 <= int(limited.header("Retry-After")) <= 12
        assert tentar("198.51.100.2", SENHA).status == 302

        # Forged addresses each get their own quota, but not beyond the overall one.
        statuses = [tentar(f"203.0.113.{i % 250}").status if i < 250 else
                    tentar(f"2001:db8:{i}::1").status for i in range(300)]
        assert statuses[0] == 401 and statuses[-1] == 429
        assert statuses.count(401) <= 100
        everyone = tentar("192.0.2.99", SENHA)
        assert everyone.status == 429 and int(everyone.header("Retry-After")) >= 1
        assert s.request("GET", "/healthz").status == 200
    finally:
        s.stop()
