"""Single sign-on against a stub OpenID provider whose tokens the test signs itself: the code
flow's PKCE, state and nonce, the ID token's signature (RS256, ES256) and claims, and the
refusals (another key, another audience, expired, replayed state, "none" and HS256). The login
through a real provider in Chromium is tests/browser/sso.test.mjs."""
import base64
import hashlib
import http.server
import json
import re
import threading
import time
import urllib.parse
import uuid

import jwt
import pytest
from cryptography.hazmat.primitives.asymmetric import ec, rsa

from harness import Server, free_port
from test_painel_contas import conta_id, criar_conta

SENHA = "senha-do-administrador-embutido"
CLIENTE = "u-zo-nps"
SEGREDO_CLIENTE = "segredo-do-cliente-sso-de-teste"


def b64(n, tamanho=None):
    dados = n.to_bytes(tamanho or (n.bit_length() + 7) // 8, "big")
    return base64.urlsafe_b64encode(dados).rstrip(b"=").decode()


def jwk_rsa(chave, kid):
    pub = chave.public_key().public_numbers()
    return {"kty": "RSA", "kid": kid, "use": "sig", "n": b64(pub.n), "e": b64(pub.e)}


def jwk_ec(chave, kid):
    pub = chave.public_key().public_numbers()
    return {"kty": "EC", "kid": kid, "use": "sig", "crv": "P-256", "x": b64(pub.x, 32), "y": b64(pub.y, 32)}


class Provedor:
    """Discovery, keys and a token endpoint that checks the client's secret and the PKCE
    verifier, then gives the token the test prepared for the code."""

    def __init__(self, segredo_no_corpo=False):
        self.segredo_no_corpo = segredo_no_corpo
        self.porta = free_port()
        self.emissor = f"http://127.0.0.1:{self.porta}"
        self.rsa = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        self.ec = ec.generate_private_key(ec.SECP256R1())
        self.chaves = [jwk_rsa(self.rsa, "rsa-1"), jwk_ec(self.ec, "ec-1")]
        self.codigos = {}  # code -> (code_challenge, id_token)
        self.buscas_de_chaves = 0
        provedor = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *a):
                pass

            def responder(self, status, corpo):
                dados = json.dumps(corpo).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(dados)))
                self.end_headers()
                self.wfile.write(dados)

            def do_GET(self):
                if self.path == "/.well-known/openid-configuration":
                    return self.responder(200, {
                        "issuer": provedor.emissor,
                        "authorization_endpoint": provedor.emissor + "/auth",
                        "token_endpoint": provedor.emissor + "/token",
                        "jwks_uri": provedor.emissor + "/jwks",
                        "token_endpoint_auth_methods_supported":
                            ["client_secret_post"] if provedor.segredo_no_corpo else ["client_secret_basic"],
                    })
                if self.path == "/jwks":
                    provedor.buscas_de_chaves += 1
                    return self.responder(200, {"keys": provedor.chaves})
                self.responder(404, {})

            def do_POST(self):
                corpo = urllib.parse.parse_qs(self.rfile.read(int(self.headers["Content-Length"])).decode())
                if provedor.segredo_no_corpo:
                    cliente_ok = (corpo.get("client_id") == [CLIENTE] and corpo.get("client_secret") == [SEGREDO_CLIENTE]
                                  and "Authorization" not in self.headers)
                else:
                    basic = "Basic " + base64.b64encode(f"{CLIENTE}:{SEGREDO_CLIENTE}".encode()).decode()
                    cliente_ok = self.headers.get("Authorization") == basic and "client_secret" not in corpo
                codigo = corpo.get("code", [""])[0]
                if not cliente_ok or codigo not in provedor.codigos:
                    return self.responder(401, {"error": "invalid_client"})
                desafio, token = provedor.codigos.pop(codigo)
                verificador = corpo.get("code_verifier", [""])[0].encode()
                calculado = base64.urlsafe_b64encode(hashlib.sha256(verificador).digest()).rstrip(b"=").decode()
                if calculado != desafio or corpo.get("grant_type") != ["authorization_code"]:
                    return self.responder(400, {"error": "invalid_grant"})
                self.responder(200, {"id_token": token, "token_type": "Bearer", "access_token": "a"})

        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", self.porta), Handler)
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def token(self, nonce, email, chave="rsa", **mudancas):
        agora = int(time.time())
        claims = {"iss": self.emissor, "sub": email, "aud": CLIENTE, "exp": agora + 300, "iat": agora,
                  "nonce": nonce, "email": email, "email_verified": True, "name": "Pessoa"}
        claims.update(mudancas)
        claims = {k: v for k, v in claims.items() if v is not None}
        if chave == "rsa":
            return jwt.encode(claims, self.rsa, algorithm="RS256", headers={"kid": "rsa-1"})
        if chave == "ec":
            return jwt.encode(claims, self.ec, algorithm="ES256", headers={"kid": "ec-1"})
        if chave == "outra":
            outra = rsa.generate_private_key(public_exponent=65537, key_size=2048)
            return jwt.encode(claims, outra, algorithm="RS256", headers={"kid": "rsa-1"})
        if chave == "hs256":
            return jwt.encode(claims, "segredo", algorithm="HS256", headers={"kid": "rsa-1"})
        if chave == "none":
            parte = lambda d: base64.urlsafe_b64encode(json.dumps(d).encode()).rstrip(b"=").decode()
            return parte({"alg": "none", "kid": "rsa-1"}) + "." + parte(claims) + "."
        raise ValueError(chave)


@pytest.fixture(scope="module")
def provedor():
    p = Provedor()
    yield p
    p.http.shutdown()


def servidor_sso(database_url, provedor):
    port = free_port()
    return Server(port=port, env={
        "DATABASE_URL": database_url, "SENHA_PAINEL": SENHA,
        "OIDC_EMISSOR": provedor.emissor, "OIDC_CLIENTE_ID": CLIENTE,
        "OIDC_CLIENTE_SEGREDO": SEGREDO_CLIENTE,
        "OIDC_URL_RETORNO": f"http://127.0.0.1:{port}/painel/sso/retorno",
    }).start().wait_ready()


@pytest.fixture(scope="module")
def sso(database_url, provedor):
    s = servidor_sso(database_url, provedor)
    yield s
    s.stop()


def iniciar(s, ip):
    r = s.request("GET", "/painel/sso", headers={"X-Real-IP": ip})
    assert r.status == 302, r.body
    q = urllib.parse.parse_qs(urllib.parse.urlsplit(r.header("Location")).query)
    assert q["code_challenge_method"] == ["S256"] and q["client_id"] == [CLIENTE]
    cookie = next(c for c in r.header_all("Set-Cookie") if c.startswith("uzo_nps_sso="))
    assert "HttpOnly" in cookie and "SameSite=Lax" in cookie
    return q["state"][0], q["nonce"][0], q["code_challenge"][0]


def retornar(s, ip, estado, codigo, cookie_estado=None):
    cookie = estado if cookie_estado is None else cookie_estado
    return s.request("GET", f"/painel/sso/retorno?code={codigo}&state={estado}",
                     headers={"X-Real-IP": ip, "Cookie": f"uzo_nps_sso={cookie}"})


def login_sso(s, provedor, email, ip, **token):
    estado, nonce, desafio = iniciar(s, ip)
    codigo = uuid.uuid4().hex
    provedor.codigos[codigo] = (desafio, provedor.token(token.pop("nonce", nonce), email, **token))
    return retornar(s, ip, estado, codigo), estado, codigo


def sessao_de(r):
    return next((m.group(1) for c in r.header_all("Set-Cookie")
                 if (m := re.match(r"uzo_nps_painel=([0-9a-f]{64});", c))), None)


def atos(db, acao, quem):
    with db.cursor() as cur:
        cur.execute("SELECT count(*) FROM uzonps_auditoria WHERE acao = %s AND quem = %s", (acao, quem))
        return cur.fetchone()[0]


def nova_conta(database_url, papel="analista"):
    email = f"sso-{uuid.uuid4().hex[:10]}@exemplo.com"
    r = criar_conta(database_url, email, papel, "senha-de-uma-conta")
    assert r.returncode == 0, r.stderr
    return email


@pytest.mark.parametrize("chave", ["rsa", "ec"])
def test_sso_login_opens_the_accounts_session_and_records_it(sso, provedor, database_url, db, chave):
    email = nova_conta(database_url)
    r, _, _ = login_sso(sso, provedor, email, f"198.51.100.{1 if chave == 'rsa' else 2}", chave=chave)
    assert r.status == 302 and r.header("Location") == "/painel", r.body
    cookie = sessao_de(r)
    assert cookie
    painel = sso.request("GET", "/painel/contas", headers={"Cookie": f"uzo_nps_painel={cookie}"})
    assert painel.status == 403  # an analyst's session, not the built-in administrator's
    assert sso.request("GET", "/painel", headers={"Cookie": f"uzo_nps_painel={cookie}"}).status == 200
    assert atos(db, "login", email) == 1


# Each refused token differs from a good one in one respect; the log says which.
RECUSAS = [
    ("signed by another key", {"chave": "outra"}, "assinatura"),
    ("another audience", {"aud": "outro-cliente"}, "aud:"),
    ("several audiences without azp", {"aud": [CLIENTE, "outro"]}, "aud:"),
    ("azp of another client", {"azp": "outro-cliente"}, "aud:"),
    ("expired", {"exp": int(time.time()) - 3600}, "exp:"),
    ("issued in the future", {"iat": int(time.time()) + 3600}, "iat:"),
    ("another issuer", {"iss": "http://127.0.0.1:1"}, "iss:"),
    ("another nonce", {"nonce": "0" * 64}, "nonce:"),
    ("e-mail not verified", {"email_verified": False}, "e-mail nao verificado"),
    ("alg none", {"chave": "none"}, "alg:"),
    ("HS256", {"chave": "hs256"}, "alg:"),
]


@pytest.mark.parametrize("caso,mudanca,motivo", RECUSAS, ids=[c for c, _, _ in RECUSAS])
def test_sso_refuses_a_bad_id_token(sso, provedor, database_url, db, caso, mudanca, motivo):
    email = nova_conta(database_url)
    ip = f"198.51.100.{10 + [c for c, _, _ in RECUSAS].index(caso)}"
    r, _, _ = login_sso(sso, provedor, email, ip, **mudanca)
    assert r.status == 401 and r.text == "sso recusado", caso
    assert sessao_de(r) is None
    assert atos(db, "login", email) == 0
    assert motivo in sso.log_lines("sso recusado")[-1]


def test_sso_state_is_single_use_and_bound_to_the_browser(sso, provedor, database_url, db):
    email = nova_conta(database_url)
    r, estado, codigo = login_sso(sso, provedor, email, "198.51.100.40")
    assert r.status == 302
    # The same return again, even with a code the provider would still accept.
    provedor.codigos[codigo] = ("x", provedor.token("x", email))
    again = retornar(sso, "198.51.100.40", estado, codigo)
    assert again.status == 401 and sessao_de(again) is None
    # A login begun in one browser and returned in another (another cookie, or none).
    estado, nonce, desafio = iniciar(sso, "198.51.100.41")
    provedor.codigos["c2"] = (desafio, provedor.token(nonce, email))
    assert retornar(sso, "198.51.100.41", estado, "c2", cookie_estado="f" * 64).status == 401
    assert retornar(sso, "198.51.100.41", estado, "c2").status == 401  # taken by the refusal
    assert atos(db, "login_falhou", email) == 0  # no account was named: recorded as unknown


def test_sso_refuses_a_disabled_account_and_an_unknown_email(sso, provedor, database_url, db):
    email = nova_conta(database_url)
    with db.cursor() as cur:
        cur.execute("UPDATE uzonps_contas_painel SET ativa = false WHERE id = %s", (conta_id(db, email),))
    r, _, _ = login_sso(sso, provedor, email, "198.51.100.50")
    assert r.status == 401
    assert atos(db, "login_falhou", email) == 1
    r, _, _ = login_sso(sso, provedor, f"ninguem-{uuid.uuid4().hex[:8]}@exemplo.com", "198.51.100.51")
    assert r.status == 401  # no account is made without OIDC_CRIAR_CONTAS


def test_sso_sends_the_secret_in_the_body_to_a_provider_that_wants_it(database_url):
    provedor = Provedor(segredo_no_corpo=True)
    s = servidor_sso(database_url, provedor)
    try:
        assert login_sso(s, provedor, nova_conta(database_url), "198.51.100.70")[0].status == 302
    finally:
        s.stop()
        provedor.http.shutdown()


def test_sso_fetches_the_keys_again_for_an_unknown_kid(sso, provedor, database_url):
    email = nova_conta(database_url)
    assert login_sso(sso, provedor, email, "198.51.100.60")[0].status == 302
    antes = provedor.buscas_de_chaves
    provedor.rsa = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    provedor.chaves = [jwk_rsa(provedor.rsa, "rsa-2"), jwk_ec(provedor.ec, "ec-1")]
    estado, nonce, desafio = iniciar(sso, "198.51.100.61")
    token = jwt.encode({"iss": provedor.emissor, "sub": email, "aud": CLIENTE, "exp": int(time.time()) + 300,
                        "iat": int(time.time()), "nonce": nonce, "email": email, "email_verified": True},
                       provedor.rsa, algorithm="RS256", headers={"kid": "rsa-2"})
    provedor.codigos["rot"] = (desafio, token)
    assert retornar(sso, "198.51.100.61", estado, "rot").status == 302
    assert provedor.buscas_de_chaves == antes + 1


def test_login_page_links_to_sso_only_when_configured(sso, server):
    assert "Entrar com SSO" in sso.request("GET", "/painel/login").text
    assert "Entrar com SSO" not in server.request("GET", "/painel/login").text
    assert server.request("GET", "/painel/sso").status == 404
    # After every login above, the client's secret is still in no log line.
    assert SEGREDO_CLIENTE not in sso.stdout + sso.stderr


@pytest.mark.parametrize("env,setting", [
    ({"OIDC_EMISSOR": "ftp://x"}, "OIDC_EMISSOR"),
    ({"OIDC_EMISSOR": "http://exemplo.com"}, "OIDC_EMISSOR"),
    ({"OIDC_CLIENTE_ID": ""}, "OIDC_CLIENTE_ID"),
    ({"OIDC_CLIENTE_SEGREDO": ""}, "OIDC_CLIENTE_SEGREDO"),
    ({"OIDC_URL_RETORNO": "http://127.0.0.1:1/outro"}, "OIDC_URL_RETORNO"),
    ({"OIDC_CRIAR_CONTAS": "dono"}, "OIDC_CRIAR_CONTAS"),
    ({"OIDC_EMISSOR": None}, "OIDC_EMISSOR"),
])
def test_bad_sso_settings_exit_2_naming_the_setting(database_url, env, setting):
    base = {"DATABASE_URL": database_url, "SENHA_PAINEL": SENHA, "OIDC_EMISSOR": "https://idp.exemplo.com",
            "OIDC_CLIENTE_ID": CLIENTE, "OIDC_CLIENTE_SEGREDO": "nao-aparece-xyz",
            "OIDC_URL_RETORNO": "https://nps.exemplo.com/painel/sso/retorno"}
    s = Server(env={**base, **env}).start()
    assert s.wait_exit() == 2
    assert setting in s.stderr and "nao-aparece-xyz" not in s.stderr + s.stdout
