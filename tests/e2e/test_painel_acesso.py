"""Panel access as an attacker tries it: forged addresses against the login limiter, copied and
forged session cookies, an old password, and posts from other sites."""
import hashlib
import hmac
import re
import urllib.parse

import psycopg2
import pytest

from harness import Server

SENHA = "senha-do-painel"
SEGREDO = "0123456789abcdef0123456789abcdef-acesso"
FORM = {"Content-Type": "application/x-www-form-urlencoded"}


def cookie_de(resp, nome):
    for c in resp.header_all("Set-Cookie"):
        m = re.match(rf"{nome}=([^;]*);", c)
        if m:
            return m.group(1)
    return None


def entrar(s, senha=SENHA, ip="198.51.100.10", dispositivo=None, extra=None):
    headers = {**FORM, "X-Real-IP": ip, **(extra or {})}
    if dispositivo:
        headers["Cookie"] = f"uzo_nps_dispositivo={dispositivo}"
    return s.request("POST", "/painel/login", body=f"senha={urllib.parse.quote(senha)}", headers=headers)


def painel(s, sessao):
    return s.request("GET", "/painel", headers={"Cookie": f"uzo_nps_painel={sessao}"}).status


def sair(s, sessao, extra=None):
    return s.request("POST", "/painel/sair", headers={"Cookie": f"uzo_nps_painel={sessao}", **(extra or {})})


@pytest.fixture
def servidor(database_url):
    started = []

    def start(**env):
        s = Server(env={"DATABASE_URL": database_url, "SENHA_PAINEL": SENHA, **env}).start().wait_ready()
        started.append(s)
        return s

    yield start
    for s in started:
        s.stop()


# Through a trusted proxy each failure can claim a fresh address, and the flood spends
# everyone's quota; from an untrusted peer the headers are ignored and it spends its own address's.
@pytest.mark.parametrize("proxies", [None, "192.0.2.1"])
def test_a_flood_of_forged_failures_cannot_lock_out_a_known_browser(servidor, proxies):
    s = servidor(PROXIES_CONFIAVEIS=proxies)
    primeiro = entrar(s)
    assert primeiro.status == 302
    dispositivo = cookie_de(primeiro, "uzo_nps_dispositivo")

    # 200 failures, each from a fresh forged address, as any client that reaches the port can.
    flood = [entrar(s, "errada", ip=f"203.0.113.{i % 250}" if i < 100 else f"2001:db8:{i}::1").status
             for i in range(200)]
    assert flood[0] == 401 and flood[-1] == 429 and flood.count(401) <= 100
    # A new browser, or one with a forged device cookie, is limited as before.
    forjado = dispositivo[:-1] + ("0" if dispositivo[-1] != "0" else "1")
    assert entrar(s, ip="192.0.2.77").status == 429
    assert entrar(s, ip="192.0.2.77", dispositivo=forjado).status == 429

    # The administrator's browser is limited on its own, so it gets in, and its new session works.
    dono = entrar(s, dispositivo=dispositivo)
    assert dono.status == 302
    assert painel(s, cookie_de(dono, "uzo_nps_painel")) == 200
    # A device cookie is no licence to guess: it has a quota of its own.
    novo = cookie_de(dono, "uzo_nps_dispositivo")
    tentativas = [entrar(s, "errada", dispositivo=novo).status for _ in range(11)]
    assert tentativas == [401] * 10 + [429]
    assert entrar(s, dispositivo=dispositivo).status == 302  # another device is untouched


def test_logout_ends_that_session_only(servidor, db):
    s = servidor()
    a, b = (cookie_de(entrar(s), "uzo_nps_painel") for _ in range(2))
    assert painel(s, a) == painel(s, b) == 200
    r = sair(s, a)
    assert (r.status, r.header("Location")) == (302, "/painel/login")
    assert painel(s, a) == 302  # the copied cookie is worth nothing now
    assert painel(s, b) == 200
    with db.cursor() as cur:
        cur.execute("SELECT count(*) FROM uzonps_sessoes_painel WHERE id_hash = %s",
                    (hashlib.sha256(a.encode()).hexdigest(),))
        assert cur.fetchone() == (0,)
        cur.execute("SELECT count(*) FROM uzonps_sessoes_painel WHERE id_hash = %s", (b,))
        assert cur.fetchone() == (0,), "the table holds digests, never cookie values"


def test_a_password_change_ends_every_session(servidor):
    s = servidor(SEGREDO_PAINEL=SEGREDO)
    r = entrar(s)
    sessao, dispositivo = cookie_de(r, "uzo_nps_painel"), cookie_de(r, "uzo_nps_dispositivo")
    s.stop()
    s = servidor(SEGREDO_PAINEL=SEGREDO)
    assert painel(s, sessao) == 200  # a restart with the shared key keeps sessions
    s.stop()
    s = servidor(SEGREDO_PAINEL=SEGREDO, SENHA_PAINEL="senha-nova")
    assert painel(s, sessao) == 302
    # Nor does the old password's device cookie lift its holder out of the strangers' quota.
    assert [entrar(s, "errada", ip=f"203.0.113.{i}").status for i in range(101)][-1] == 429
    assert entrar(s, "senha-nova", dispositivo=dispositivo).status == 429


def test_the_server_alone_decides_when_a_session_ends(servidor, db):
    s = servidor(SEGREDO_PAINEL=SEGREDO)
    # A value in the signed form with a far expiry and a valid MAC opens nothing.
    longe = "9999999999"
    mac = hmac.new(SEGREDO.encode(), b"uzo_nps_painel." + longe.encode(), hashlib.sha256).hexdigest()
    assert painel(s, f"{longe}.{mac}") == 302

    sessao = cookie_de(entrar(s), "uzo_nps_painel")
    digest = hashlib.sha256(sessao.encode()).hexdigest()
    with db.cursor() as cur:
        cur.execute("SELECT expira_em - criada_em FROM uzonps_sessoes_painel WHERE id_hash = %s", (digest,))
        assert cur.fetchone()[0].total_seconds() == 12 * 3600
        cur.execute("UPDATE uzonps_sessoes_painel SET expira_em = now() - interval '1 second'"
                    " WHERE id_hash = %s", (digest,))
    assert painel(s, sessao) == 302


# "{propria}" is the server's own host and port.
ALHEIOS = [
    {"Origin": "https://evil.example"},
    {"Origin": "null"},
    {"Origin": "http://127.0.0.1.evil.example"},
    {"Referer": "https://evil.example/painel/login"},
    {"Sec-Fetch-Site": "cross-site"},  # a browser's word alone, with neither header above
    {"Sec-Fetch-Site": "same-site"},  # another host of the same site
    {"Sec-Fetch-Site": "cross-site", "Origin": "http://{propria}"},
    {"Origin": "https://{propria}"},  # this host, but the connection is plain http
    {"Referer": "https://{propria}/painel/login"},
]


def alheio(cabecalho, s):
    return {k: v.replace("{propria}", f"127.0.0.1:{s.port}") for k, v in cabecalho.items()}


@pytest.mark.parametrize("cabecalho", ALHEIOS)
def test_posts_from_other_sites_are_refused_and_change_nothing(servidor, cabecalho):
    s = servidor()
    cabecalho = alheio(cabecalho, s)
    sessao = cookie_de(entrar(s), "uzo_nps_painel")

    r = sair(s, sessao, cabecalho)
    assert (r.status, r.body) == (403, b"origem recusada")
    assert r.header_all("Set-Cookie") == [] and painel(s, sessao) == 200
    assert r.header("Access-Control-Allow-Origin") == "*"
    assert r.header("Access-Control-Allow-Credentials") is None

    certa = entrar(s, extra=cabecalho)
    assert certa.status == 403 and certa.header_all("Set-Cookie") == []
    # Refused posts spend no quota: the address still has all ten attempts.
    for _ in range(20):
        assert entrar(s, "errada", extra=cabecalho).status == 403
    assert [entrar(s, "errada").status for _ in range(10)] == [401] * 10


def test_posts_from_the_panel_itself_pass(servidor):
    s = servidor()
    propria = f"http://127.0.0.1:{s.port}"
    for cabecalho in ({"Origin": propria}, {"Referer": propria + "/painel/login"}, {},
                      {"Sec-Fetch-Site": "same-origin", "Origin": propria}, {"Sec-Fetch-Site": "none"}):
        r = entrar(s, extra=cabecalho)
        assert r.status == 302, cabecalho
        assert sair(s, cookie_de(r, "uzo_nps_painel"), cabecalho).status == 302, cabecalho
    # Behind a trusted proxy that says https, the page's origin is https.
    s = servidor(PROXIES_CONFIAVEIS="127.0.0.1")
    https = {"X-Forwarded-Proto": "https", "Origin": f"https://127.0.0.1:{s.port}"}
    r = entrar(s, extra=https)
    assert r.status == 302 and "Secure" in r.header("Set-Cookie")
    assert sair(s, cookie_de(r, "uzo_nps_painel"), https).status == 302


# Every post behind the guard, each with a body it would act on.
POSTS = [
    ("/painel/dados-pessoais/anonimizar", "usuario_email=ninguem%40x.com&confirmar=1"),
    ("/painel/dados-pessoais/exportar", "usuario_email=ninguem%40x.com"),
    ("/painel/webhooks/reenviar", "evento=00000000-0000-0000-0000-000000000000&destino=d"),
]


def test_guarded_posts_from_other_sites_are_refused(servidor):
    s = servidor()
    sessao = cookie_de(entrar(s), "uzo_nps_painel")
    for path, corpo in POSTS:
        base = {**FORM, "Cookie": f"uzo_nps_painel={sessao}"}
        for cabecalho in ALHEIOS:
            r = s.request("POST", path, body=corpo, headers={**base, **alheio(cabecalho, s)})
            assert (r.status, r.body) == (403, b"origem recusada"), (path, cabecalho)
        # The same post from the panel's own page reaches its handler.
        propria = {"Sec-Fetch-Site": "same-origin", "Origin": f"http://127.0.0.1:{s.port}"}
        for cabecalho in (propria, {}):
            r = s.request("POST", path, body=corpo, headers={**base, **cabecalho})
            assert r.status in (200, 404) and r.body != b"origem recusada", (path, cabecalho, r.status)
    assert painel(s, sessao) == 200


def test_a_password_in_the_query_string_opens_nothing(servidor):
    s = servidor()
    q = urllib.parse.quote(SENHA)
    for corpo in ("", "senha=", "outro=1"):
        r = s.request("POST", f"/painel/login?senha={q}", body=corpo, headers=FORM)
        assert (r.status, r.body) == (401, b"senha invalida"), corpo
        assert cookie_de(r, "uzo_nps_painel") is None
    # Nor does it stand in for a wrong one in the body; the body's alone decides.
    assert s.request("POST", f"/painel/login?senha={q}", body="senha=errada", headers=FORM).status == 401
    certa = s.request("POST", "/painel/login?senha=errada", body=f"senha={q}", headers=FORM)
    assert certa.status == 302 and cookie_de(certa, "uzo_nps_painel")
    assert not [l for l in s.log_lines() if SENHA in l]
