"""Panel accounts: the command that makes the first one, the login by e-mail, the roles on
every panel route, a reader that never receives a respondent's contact, and account changes
that end sessions on every instance."""
import json
import re
import subprocess
import urllib.parse
import uuid

import pytest

from harness import BIN, ROOT, Server

SENHA = "senha-do-administrador-embutido"
SEGREDO = "0123456789abcdef0123456789abcdef-contas"
FORM = {"Content-Type": "application/x-www-form-urlencoded"}
PAPEIS = ["leitor", "analista", "administrador"]

# What a reader must never receive, in any form a page or export could carry it.
EMAIL = "pessoa.secreta@exemplo.com"
TELEFONE = "+55 11 98765-4321"
IP = "203.0.113.77"


def segredos():
    out = []
    for v in (EMAIL, TELEFONE, IP):
        out += [v, urllib.parse.quote(v), urllib.parse.quote_plus(v), json.dumps(v)[1:-1]]
    out += ["pessoa.secreta", "98765-4321", "98765"]
    return [s.encode() for s in set(out)]


def criar_conta(database_url, email, papel, senha, *extra):
    return subprocess.run([str(BIN), "conta", "criar", "--email", email, "--papel", papel, *extra],
                          input=senha + "\n", capture_output=True, text=True, timeout=30,
                          cwd=BIN.parent,
                          env={"DATABASE_URL": database_url, "SENHA_PAINEL": SENHA, "PATH": "/usr/bin:/bin"})


def entrar(s, email, senha, ip="198.51.100.10"):
    corpo = urllib.parse.urlencode({"email": email, "senha": senha})
    return s.request("POST", "/painel/login", body=corpo, headers={**FORM, "X-Real-IP": ip})


def sessao(r):
    for c in r.header_all("Set-Cookie"):
        m = re.match(r"uzo_nps_painel=([0-9a-f]{64});", c)
        if m:
            return m.group(1)
    raise AssertionError(f"no session cookie: {r.status} {r.body[:200]}")


def pedir(s, cookie, metodo, path, corpo=None):
    return s.request(metodo, path, body=corpo, headers={**FORM, "Cookie": f"uzo_nps_painel={cookie}"})


def conta_id(db, email):
    with db.cursor() as cur:
        cur.execute("SELECT id FROM uzonps_contas_painel WHERE lower(email) = lower(%s)", (email,))
        return cur.fetchone()[0]


@pytest.fixture
def servidor(database_url):
    started = []

    def start(**env):
        s = Server(env={"DATABASE_URL": database_url, "SENHA_PAINEL": SENHA,
                        "SEGREDO_PAINEL": SEGREDO, **env}).start().wait_ready()
        started.append(s)
        return s

    yield start
    for s in started:
        s.stop()


@pytest.fixture(scope="module")
def produto(database_url):
    """One product with an answer that carries an e-mail, a phone and an address."""
    s = Server(env={"DATABASE_URL": database_url}).start().wait_ready()
    nome = "contas_" + uuid.uuid4().hex[:6]
    pedido = {"produto_nome": nome, "inquilino_codigo": "T1", "inquilino_nome": "Inquilino",
              "usuario_codigo": "U1", "usuario_nome": "Fulano", "usuario_email": EMAIL,
              "usuario_telefone": TELEFONE}
    r = s.request("POST", "/api/u-zo.nps/pedido", body=json.dumps(pedido),
                  headers={"Content-Type": "application/json", "X-Real-IP": IP})
    rid = r.json()["id"]
    s.request("PATCH", f"/api/u-zo.nps/{nome}/{rid}",
              body=json.dumps({"nota": 3, "justificativa": "lento demais", "finalizar": True}))
    s.stop()
    return nome


@pytest.fixture(scope="module")
def contas(database_url):
    """One account per role, made by the command line."""
    senhas = {}
    for papel in PAPEIS:
        email = f"{papel}-{uuid.uuid4().hex[:6]}@Exemplo.com"
        senha = f"senha do {papel} 1"
        r = criar_conta(database_url, email, papel, senha, "--nome", papel.title())
        assert r.returncode == 0, r.stderr
        assert senha not in r.stdout + r.stderr
        senhas[papel] = (email, senha)
    return senhas


def test_the_command_line_refuses_what_it_cannot_create(database_url, db, contas):
    email, _ = contas["administrador"]
    casos = [
        (("outra@exemplo.com", "dono", "senha boa 1"), 2, "papel invalido"),
        (("sem-arroba", "leitor", "senha boa 1"), 2, "e-mail invalido"),
        (("outra@exemplo.com", "leitor", "curta"), 2, "8 a 1024"),
        ((email.upper(), "leitor", "senha boa 1"), 2, "conta existente"),
    ]
    for (e, papel, senha), status, msg in casos:
        r = criar_conta(database_url, e, papel, senha)
        assert (r.returncode, msg in r.stderr) == (status, True), (e, r.stderr)
    r = subprocess.run([str(BIN), "conta", "criar", "--email", "x@y.z"], capture_output=True,
                       text=True, timeout=30, stdin=subprocess.DEVNULL)
    assert r.returncode == 2 and "uso:" in r.stderr
    with db.cursor() as cur:
        cur.execute("SELECT count(*) FROM uzonps_contas_painel WHERE email = 'outra@exemplo.com'")
        assert cur.fetchone() == (0,)
        cur.execute("SELECT senha_hash FROM uzonps_contas_painel WHERE email = %s", (email,))
        assert cur.fetchone()[0].startswith("$argon2id$v=19$m=19456,t=2,p=1$")


def test_login_by_email_refuses_wrong_passwords_and_disabled_accounts(servidor, database_url, db,
                                                                      contas):
    s = servidor()
    email, senha = contas["leitor"]
    for e, p in [(email, senha + "x"), (email, ""), ("ninguem@exemplo.com", senha), (email, SENHA)]:
        r = entrar(s, e, p)
        assert (r.status, r.body, r.header_all("Set-Cookie")) == (401, b"senha invalida", []), e
    assert entrar(s, email.lower(), senha).status == 302, "e-mails match whatever their case"

    outra = f"desativada-{uuid.uuid4().hex[:6]}@exemplo.com"
    assert criar_conta(database_url, outra, "analista", "senha boa 123").returncode == 0
    admin = sessao(entrar(s, "", SENHA))
    r = pedir(s, admin, "POST", f"/painel/contas/{conta_id(db, outra)}/estado", "ativa=0")
    assert (r.status, r.header("Location")) == (303, "/painel/contas")
    assert entrar(s, outra, "senha boa 123").status == 401


def test_an_accounts_failures_are_limited_across_addresses_but_not_the_built_in_one(servidor, contas):
    s = servidor()
    email, senha = contas["analista"]
    # However the e-mail is written, the failures are the account's.
    formas = [email, email.upper(), f"  {email.lower()} "]
    tentativas = [entrar(s, formas[i % 3], "errada", ip=f"192.0.2.{i}").status for i in range(11)]
    assert tentativas == [401] * 10 + [429]
    r = entrar(s, email, senha, ip="192.0.2.200")
    assert r.status == 429 and int(r.header("Retry-After")) >= 1
    assert entrar(s, "", SENHA, ip="192.0.2.201").status == 302


# Each panel route with a request that acts on nothing. The table of roles names the same
# routes (read below), and the server does not start with a panel route the table lacks.
ROTAS = {
    ("GET", "/painel"): ("GET", "/painel?produto={produto}", None),
    ("GET", "/painel/analise"): ("GET", "/painel/analise?produto={produto}", None),
    ("GET", "/painel/comentarios"): ("GET", "/painel/comentarios?produto={produto}", None),
    ("GET", "/painel/temas"): ("GET", "/painel/temas?produto={produto}", None),
    ("GET", "/painel/respostas.csv"): ("GET", "/painel/respostas.csv?produto={produto}", None),
    ("GET", "/painel/inquilinos"): ("GET", "/painel/inquilinos?q=a", None),
    ("GET", "/painel/inquilino"): ("GET", "/painel/inquilino?codigo=T1", None),
    ("GET", "/painel/debug/ip"): ("GET", "/painel/debug/ip", None),
    ("GET", "/painel/webhooks"): ("GET", "/painel/webhooks", None),
    ("POST", "/painel/webhooks/reenviar"): ("POST", "/painel/webhooks/reenviar", "evento=00000000-0000-0000-0000-000000000000&destino=d"),
    ("GET", "/painel/dados-pessoais"): ("GET", "/painel/dados-pessoais", None),
    ("POST", "/painel/dados-pessoais/exportar"): ("POST", "/painel/dados-pessoais/exportar",
                                                  "usuario_email=ninguem%40exemplo.com"),
    ("POST", "/painel/dados-pessoais/anonimizar"): ("POST", "/painel/dados-pessoais/anonimizar",
                                                    "usuario_email=ninguem%40exemplo.com"),
    ("GET", "/painel/contas"): ("GET", "/painel/contas", None),
    ("POST", "/painel/contas"): ("POST", "/painel/contas", "email=&senha="),
    ("POST", "/painel/contas/{id}/papel"): ("POST", "/painel/contas/999999999/papel", "papel=leitor"),
    ("POST", "/painel/contas/{id}/estado"): ("POST", "/painel/contas/999999999/estado", "ativa=1"),
    ("POST", "/painel/contas/{id}/senha"): ("POST", "/painel/contas/999999999/senha", "senha=x"),
    ("GET", "/painel/auditoria"): ("GET", "/painel/auditoria", None),
    ("GET", "/painel/produtos/{produto}"): ("GET", "/painel/produtos/{produto}", None),
    ("POST", "/painel/produtos/{produto}"): ("POST", "/painel/produtos/{produto}", "pausado=0&janela_resposta_dias=45&janela_pedido_dias=10&amostra_percentual=100"),
    ("GET", "/painel/respostas/{produto}/{id}"): ("GET", "/painel/respostas/{produto}/00000000-0000-0000-0000-000000000000", None),
    ("POST", "/painel/respostas/{produto}/{id}/nota"): ("POST", "/painel/respostas/{produto}/00000000-0000-0000-0000-000000000000/nota", "nota=x"),
    ("POST", "/painel/respostas/{produto}/{id}/estado"): ("POST", "/painel/respostas/{produto}/00000000-0000-0000-0000-000000000000/estado", "estado=nova&versao=0"),
}
PUBLICAS = {("GET", "/painel/login"), ("POST", "/painel/login"), ("POST", "/painel/sair"),
            ("GET", "/painel/sso"), ("GET", "/painel/sso/retorno")}
MINIMO = {
    "leitor": {"/painel", "/painel/analise", "/painel/comentarios", "/painel/temas",
               "/painel/respostas.csv", "/painel/inquilinos", "/painel/inquilino"},
    "analista": {"/painel/webhooks", "/painel/webhooks/reenviar", "/painel/dados-pessoais",
                 "/painel/dados-pessoais/exportar", "/painel/respostas/{produto}/{id}",
                 "/painel/respostas/{produto}/{id}/nota",
                 "/painel/respostas/{produto}/{id}/estado",
                 # Only reading: a product's settings change by an administrator.
                 "GET /painel/produtos/{produto}"},
}


def papel_minimo(metodo, rota):
    for papel in ("leitor", "analista"):
        if rota in MINIMO[papel] or f"{metodo} {rota}" in MINIMO[papel]:
            return papel
    return "administrador"


def test_the_table_of_roles_names_exactly_these_routes():
    fonte = (ROOT / "internal/uzonps/painel/papeis_rotas.cpp").read_text()
    tabela = set(re.findall(r'\{"([A-Z]+)", "(/painel[^"]*)"', fonte))
    assert tabela == set(ROTAS) | PUBLICAS


def test_every_route_for_every_role(servidor, contas, produto):
    s = servidor()
    cookies = {p: sessao(entrar(s, *contas[p])) for p in PAPEIS}
    cookies["embutido"] = sessao(entrar(s, "", SENHA))
    nivel = {p: i for i, p in enumerate(PAPEIS)} | {"embutido": 2}
    vazamentos = []
    for (metodo, rota), (m, path, corpo) in ROTAS.items():
        path = path.format(produto=produto)
        for quem, cookie in cookies.items():
            r = pedir(s, cookie, m, path, corpo)
            permitido = nivel[quem] >= PAPEIS.index(papel_minimo(metodo, rota))
            if permitido:
                assert r.status not in (401, 403) and r.header("Location") != "/painel/login", \
                    (quem, metodo, rota, r.status, r.body[:200])
            else:
                assert (r.status, r.body) == (403, b"sem permissao"), (quem, metodo, rota, r.status)
            if quem == "leitor":
                vazamentos += [(rota, x) for x in segredos() if x in r.body]
        # Without a session every guarded route sends the browser to the login page.
        r = s.request(m, path, body=corpo, headers=FORM)
        assert (r.status, r.header("Location")) == (302, "/painel/login"), rota
    assert vazamentos == []

    # What the reader misses, the analyst sees: the scan above looked where the data is.
    for quem in ("analista", "leitor"):
        pagina = pedir(s, cookies[quem], "GET", f"/painel?produto={produto}").body
        csv = pedir(s, cookies[quem], "GET", f"/painel/respostas.csv?produto={produto}").body
        assert (EMAIL.encode() in pagina, TELEFONE.encode() in csv) == ((quem == "analista"),) * 2
        if quem == "leitor":
            assert b"oculto" in pagina and b"oculto" in csv and b"Fulano" in pagina


def test_the_accounts_page_creates_and_changes_accounts(servidor, db):
    s = servidor()
    admin = sessao(entrar(s, "", SENHA))
    email = f"nova-{uuid.uuid4().hex[:6]}@exemplo.com"
    corpo = urllib.parse.urlencode({"email": email, "nome": "Nova <b>", "papel": "leitor",
                                    "senha": "senha da nova 1"})
    r = pedir(s, admin, "POST", "/painel/contas", corpo)
    assert (r.status, r.header("Location")) == (303, "/painel/contas")
    r = pedir(s, admin, "POST", "/painel/contas", corpo)
    assert r.status == 400 and "conta existente" in r.text
    pagina = pedir(s, admin, "GET", "/painel/contas").text
    assert email in pagina and "Nova &lt;b&gt;" in pagina
    assert "argon2" not in pagina and "senha da nova" not in pagina

    nova = sessao(entrar(s, email, "senha da nova 1"))
    assert pedir(s, nova, "GET", "/painel/webhooks").status == 403
    id_ = conta_id(db, email)
    assert pedir(s, admin, "POST", f"/painel/contas/{id_}/papel", "papel=dono").status == 400
    assert pedir(s, admin, "POST", f"/painel/contas/{id_}/papel", "papel=analista").status == 303
    assert pedir(s, nova, "GET", "/painel").header("Location") == "/painel/login", \
        "a change of role ends the account's sessions"
    nova = sessao(entrar(s, email, "senha da nova 1"))
    assert pedir(s, nova, "GET", "/painel/webhooks").status == 200
    assert pedir(s, admin, "POST", f"/painel/contas/{id_}/senha", "senha=curta").status == 400
    assert pedir(s, admin, "POST", f"/painel/contas/{id_}/senha", "senha=outra+senha+1").status == 303
    assert pedir(s, nova, "GET", "/painel").status == 302
    assert entrar(s, email, "senha da nova 1").status == 401
    assert entrar(s, email, "outra senha 1").status == 302


def test_disabling_an_account_ends_its_session_on_three_instances(servidor, db, contas):
    instancias = [servidor() for _ in range(3)]
    email, senha = contas["analista"]
    cookie = sessao(entrar(instancias[0], email, senha, ip="198.51.100.30"))
    assert [pedir(s, cookie, "GET", "/painel").status for s in instancias] == [200] * 3
    admin = sessao(entrar(instancias[1], "", SENHA))
    r = pedir(instancias[1], admin, "POST", f"/painel/contas/{conta_id(db, email)}/estado", "ativa=0")
    assert r.status == 303
    depois = [pedir(s, cookie, "GET", "/painel") for s in instancias]
    assert [(r.status, r.header("Location")) for r in depois] == [(302, "/painel/login")] * 3
    assert pedir(instancias[2], admin, "GET", "/painel").status == 200
    r = pedir(instancias[2], admin, "POST", f"/painel/contas/{conta_id(db, email)}/estado", "ativa=1")
    assert r.status == 303
    assert pedir(instancias[0], cookie, "GET", "/painel").status == 302, "enabling again revives nothing"
