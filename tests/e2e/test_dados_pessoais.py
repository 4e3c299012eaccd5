"""Personal-data requests: export and anonymisation of one person through the API and the
panel, with no trace of them left anywhere the server stores or shows data, and the numbers
unchanged."""
import json
import re
import urllib.parse
import uuid

import pytest

from api_v1 import TOKEN_BI, cookie, get, post, server  # noqa: F401

MARCA = uuid.uuid4().hex[:6]
PESSOA = {"nome": f"Zelda Quixote {MARCA}", "email": f"zelda.{MARCA}@exemplo.com",
          "telefone": f"21 9{MARCA[:4]} 4321", "ip": "203.0.113.77", "ua": f"AgenteZelda/{MARCA}",
          "comentario": f"Meu gerente {MARCA} é ótimo"}


def responder(server, produto, inquilino, usuario, nome, email, telefone, ip, ua, nota, comentario):
    body = {"produto_nome": produto, "inquilino_codigo": inquilino, "inquilino_nome": "Empresa " + inquilino,
            "usuario_codigo": usuario, "usuario_nome": nome, "usuario_email": email,
            "usuario_telefone": telefone}
    headers = {"X-Real-IP": ip, "User-Agent": ua, "Content-Type": "application/json"}
    r = server.request("POST", "/api/u-zo.nps/pedido", body=json.dumps(body), headers=headers).json()
    assert r["pode_abrir"], r
    p = server.request("PATCH", f"/api/u-zo.nps/{r['produto']}/{r['id']}", headers=headers,
                       body=json.dumps({"nota": nota, "justificativa": comentario, "finalizar": True}))
    assert p.status == 200
    return r["id"]


@pytest.fixture(scope="module")
def produtos(server, db, cookie):
    nomes = [f"lgpd_{MARCA}_a", f"lgpd_{MARCA}_b"]
    for n in nomes:  # the panel's view adds the rollup the triggers keep
        assert server.request("GET", f"/painel/analise?produto={n}", headers=cookie).status == 200
    p = PESSOA
    ids = [responder(server, nomes[0], "T1", "pessoa", p["nome"], p["email"], p["telefone"], p["ip"],
                     p["ua"], 3, p["comentario"]),
           responder(server, nomes[1], "T1", "pessoa", p["nome"], p["email"], p["telefone"], p["ip"],
                     p["ua"], 10, p["comentario"]),
           # The same e-mail under another code, in capitals.
           responder(server, nomes[1], "T2", "outro", p["nome"], p["email"].upper(), "", p["ip"],
                     p["ua"], 7, "")]
    for i, n in enumerate(nomes):
        for k in range(4):
            responder(server, n, "T1", f"vizinho{k}", f"Vizinho {k}", f"v{k}@x.com", "11 1111",
                      f"198.51.100.{k}", "Outro/1.0", 1 + (k * 3 + i) % 10, f"ok {k}")
    with db.cursor() as cur:
        # Spread the answers over three months so that the report has more than one row.
        for n in nomes:
            cur.execute(f"UPDATE nps_{n} SET pedido_criado_em = pedido_criado_em - (abs(hashtext(id::text)) % 3)"
                        " * interval '1 month', respondido_em = respondido_em - (abs(hashtext(id::text)) % 3)"
                        " * interval '1 month'")
    return nomes, ids


def numeros(server, cookie, nomes):
    out = {}
    for n in nomes:
        page = server.request("GET", f"/painel?produto={n}", headers=cookie).text
        out[n] = (re.findall(r"<tr><td>\d{4}-\d\d</td>.*?</tr>", page),
                  get(server, f"/produtos/{n}/nps-mensal").json()["meses"],
                  get(server, f"/produtos/{n}/nps-mensal?inquilino=T1").json()["meses"],
                  get(server, f"/produtos/{n}/distribuicao").json(),
                  get(server, f"/produtos/{n}/inquilinos").json())
    return out


def rastros(db):
    """Every text column of every table of the schema that holds one of the person's values."""
    achados = []
    with db.cursor() as cur:
        cur.execute("SELECT table_name, column_name FROM information_schema.columns"
                    " WHERE table_schema = 'public' AND data_type IN ('text', 'character varying',"
                    " 'character', 'json', 'jsonb')")
        colunas = cur.fetchall()
        assert any(t.startswith("uzonps_resumo") for t, _ in colunas)
        for tabela, coluna in colunas:
            for v in PESSOA.values():
                cur.execute(f'SELECT count(*) FROM "{tabela}" WHERE "{coluna}"::text ILIKE %s',
                            (f"%{v}%",))
                if cur.fetchone()[0]:
                    achados.append((tabela, coluna, v))
    return achados


def sem_rastro(texto):
    return [v for v in PESSOA.values() if v.lower() in texto.lower()]


def test_export_then_anonymise_leaves_no_trace_and_the_same_numbers(server, db, cookie, produtos):
    nomes, ids = produtos
    antes = numeros(server, cookie, nomes)
    assert rastros(db)

    por_codigo = post(server, "/dados-pessoais/exportar", {"inquilino_codigo": "T1", "usuario_codigo": "pessoa"})
    assert por_codigo.status == 200
    registros = por_codigo.json()["registros"]
    assert sorted(r["id"] for r in registros) == sorted(ids[:2])
    assert {(r["produto"], r["ip_real"], r["user_agent"], r["usuario_email"]) for r in registros} == {
        (n, PESSOA["ip"], PESSOA["ua"], PESSOA["email"]) for n in nomes}
    por_email = post(server, "/dados-pessoais/exportar", {"usuario_email": " " + PESSOA["email"].upper()})
    assert sorted(r["id"] for r in por_email.json()["registros"]) == sorted(ids)

    pedido = {"inquilino_codigo": "T1", "usuario_codigo": "pessoa", "usuario_email": PESSOA["email"],
              "justificativa": True}
    r = post(server, "/dados-pessoais/anonimizar", pedido)
    assert (r.status, r.json()) == (200, {"registros": 3, "produtos": 2, "eventos": 0, "notas": 0})
    assert post(server, "/dados-pessoais/anonimizar", pedido).json() == {"registros": 0, "produtos": 0, "eventos": 0, "notas": 0}

    assert rastros(db) == []
    for n in nomes:
        for path in (f"/painel?produto={n}", f"/painel/analise?produto={n}",
                     f"/painel/respostas.csv?produto={n}"):
            page = server.request("GET", path, headers=cookie)
            assert page.status == 200 and sem_rastro(page.body.decode("utf-8-sig")) == [], path
        api = get(server, f"/produtos/{n}/respostas?limite=1000")
        assert sem_rastro(api.text) == [] and len(api.json()["respostas"]) == 5 + (n == nomes[1])
    assert numeros(server, cookie, nomes) == antes

    depois = post(server, "/dados-pessoais/exportar", {"inquilino_codigo": "T1", "usuario_codigo": "pessoa"})
    assert sorted(r["id"] for r in depois.json()["registros"]) == sorted(ids[:2])
    for reg in depois.json()["registros"]:
        assert (reg["usuario_nome"], reg["usuario_email"], reg["usuario_telefone"], reg["ip_real"],
                reg["user_agent"], reg["justificativa"]) == ("anonimizado", None, None, None, None, None)
        assert reg["nota"] in (3, 10) and reg["status"] == "respondido" and reg["respondido_em"]
    assert post(server, "/dados-pessoais/exportar", {"usuario_email": PESSOA["email"]}).json()["registros"] == []

    linhas = server.log_lines("dados_pessoais_anonimizados")
    assert any("quem=bi" in l and "registros=3" in l and "produtos=2" in l for l in linhas), linhas
    for l in linhas + server.log_lines("dados_pessoais_exportados"):
        assert sem_rastro(l) == [] and "=T1" not in l and "=pessoa" not in l, l
    # The request log keeps the survey requests' client address, as it always did; nothing
    # else of the person reaches the log.
    assert sem_rastro(server.stdout + server.stderr) == [PESSOA["ip"]]


def test_anonymising_keeps_comments_unless_asked(server, db, produtos):
    nomes, _ = produtos
    r = post(server, "/dados-pessoais/anonimizar", {"inquilino_codigo": "T1", "usuario_codigo": "vizinho0"})
    assert r.json() == {"registros": 2, "produtos": 2, "eventos": 0, "notas": 0}
    with db.cursor() as cur:
        cur.execute(f"SELECT usuario_nome, usuario_email, ip_real, justificativa FROM nps_{nomes[0]}"
                    " WHERE usuario_codigo = 'vizinho0'")
        assert cur.fetchall() == [("anonimizado", None, None, "ok 0")]


def form(server, cookie, path, campos):
    return server.request("POST", path, body=urllib.parse.urlencode(campos),
                          headers={**cookie, "Content-Type": "application/x-www-form-urlencoded"})


def test_the_panel_page_exports_and_anonymises(server, cookie, produtos):
    pagina = server.request("GET", "/painel/dados-pessoais", headers=cookie)
    assert pagina.status == 200 and 'action="/painel/dados-pessoais/anonimizar"' in pagina.text
    assert pagina.header("Cache-Control") == "no-store"
    assert server.request("GET", "/painel/dados-pessoais").status == 302

    e = form(server, cookie, "/painel/dados-pessoais/exportar", {"usuario_email": "v1@x.com"})
    assert e.status == 200 and e.header("Content-Disposition").startswith("attachment")
    assert len(e.json()["registros"]) == 2

    quem = {"inquilino_codigo": "T1", "usuario_codigo": "vizinho1"}
    sem = form(server, cookie, "/painel/dados-pessoais/anonimizar", quem)
    assert sem.status == 400 and "confirme" in sem.text
    feito = form(server, cookie, "/painel/dados-pessoais/anonimizar", {**quem, "confirmar": "1"})
    assert feito.status == 200 and "Registros anonimizados: 2 (produtos: 2)" in feito.text
    assert any("quem=painel" in l for l in server.log_lines("dados_pessoais_anonimizados"))
    # Only one of the codes names no one.
    r = form(server, cookie, "/painel/dados-pessoais/exportar", {"inquilino_codigo": "T1"})
    assert r.status == 400


@pytest.mark.parametrize("corpo, codigo", [
    ("", "json_invalido"),
    ("[1]", "json_invalido"),
    ('{"usuario_email": 5}', "json_invalido"),
    ("{}", "titular_invalido"),
    ('{"inquilino_codigo": "T1"}', "titular_invalido"),
    ('{"usuario_email": "  "}', "titular_invalido"),
    ('{"usuario_email": "a\\u0000b"}', "titular_invalido"),
])
def test_requests_that_name_no_one(server, corpo, codigo):
    for rota in ("exportar", "anonimizar"):
        r = server.request("POST", f"/api/v1/dados-pessoais/{rota}", body=corpo,
                           headers={"Authorization": "Bearer " + TOKEN_BI})
        assert (r.status, r.json()["erro"]["codigo"]) == (400, codigo), (rota, corpo)
