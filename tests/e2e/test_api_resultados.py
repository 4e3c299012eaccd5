"""The results API over HTTP: tokens, every resource against a hand-made product and the
panel's own pages and CSV, keyset paging under concurrent inserts, errors, and the OpenAPI
document against what the server answers."""
import csv
import io
import json
import re
import threading
import urllib.request
import uuid

import psycopg2
import pytest

from harness import Server, free_port
from api_v1 import TOKEN_BI, TOKEN_CRM, api_server, check, cookie, get, post, server  # noqa: F401

# (tenant, months ago, day of the month, score or None); the day keeps every answer inside its
# month in any zone. Tenant A: 10 9 3 | 7 8 1 10 | 10; tenant B: 2 2 9 | 6 and one without score.
RESPOSTAS = [("A", 2, 10, 10), ("A", 2, 11, 9), ("A", 2, 12, 3),
             ("A", 1, 10, 7), ("A", 1, 11, 8), ("A", 1, 12, 1), ("A", 1, 13, 10),
             ("B", 1, 14, 2), ("B", 1, 14, 2), ("B", 1, 15, 9),
             ("A", 0, 1, 10), ("B", 0, 1, 6), ("B", 0, 1, None)]


@pytest.fixture(scope="module")
def produto(server, db, cookie):
    nome = "api_" + uuid.uuid4().hex[:8]
    # The panel's view makes the table with its rollup, so the panel reads the rollup while a
    # tenant filter reads the table: both must give the API's numbers.
    assert server.request("GET", f"/painel/analise?produto={nome}", headers=cookie).status == 200
    with db.cursor() as cur:
        for i, (inq, meses, dia, nota) in enumerate(RESPOSTAS):
            # Day 1 at 12:00 UTC is still day 1 in the panel's zone.
            cur.execute(
                f"INSERT INTO nps_{nome} (produto_nome, inquilino_codigo, inquilino_nome, usuario_codigo,"
                " usuario_nome, usuario_email, usuario_telefone, status, pedido_criado_em, respondido_em,"
                " nota, justificativa) VALUES ('API Produto', %s, %s, %s, %s, %s, '11 5555', 'respondido',"
                " date_trunc('month', now() AT TIME ZONE 'UTC') AT TIME ZONE 'UTC' - %s * interval '1 month'"
                " + (%s - 1) * interval '1 day' + interval '12 hours',"
                " date_trunc('month', now() AT TIME ZONE 'UTC') AT TIME ZONE 'UTC' - %s * interval '1 month'"
                " + (%s - 1) * interval '1 day' + interval '12 hours' + %s * interval '1 second', %s, %s)",
                (inq, f"Empresa {inq}", f"u{i}", f"Pessoa {i}", f"p{i}@x.com", meses, dia, meses, dia, i,
                 nota, f"comentário {i}"))
        cur.execute(f"INSERT INTO nps_{nome} (inquilino_codigo, inquilino_nome, usuario_nome, status,"
                    " respondido_em, nota, valida) VALUES ('A', 'Empresa A', 'x', 'respondido', now(), 10, false)")
        cur.execute(f"INSERT INTO nps_{nome} (inquilino_codigo, inquilino_nome, usuario_codigo, usuario_nome,"
                    " status) VALUES ('A', 'Empresa A', 'aberto', 'Aberto', 'pedido')")
    return nome


def ok(r):
    assert r.status == 200, (r.status, r.body[:300])
    assert r.header("Content-Type") == "application/json; charset=utf-8"
    return r.json()


def test_monthly_nps_is_the_panels(server, produto, cookie):
    page = server.request("GET", f"/painel?produto={produto}", headers=cookie).text
    # The panel writes months as "nov/2026", the API as "2026-11".
    meses_pt = ("jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez")
    painel = [(f"{a}-{meses_pt.index(m) + 1:02}", int(d), int(n), int(p), int(t), int(nps))
              for m, a, d, n, p, t, nps in re.findall(
                  r"<tr><td>([a-z]{3})/(\d{4})</td><td>(\d+)</td><td>(\d+)</td><td>(\d+)</td><td>(\d+)</td>"
                  r"<td><b>(-?\d+)</b></td></tr>", page)]
    meses = ok(get(server, f"/produtos/{produto}/nps-mensal"))["meses"]
    assert len(meses) == 13 and [m["mes"] for m in meses] == sorted(m["mes"] for m in meses)
    api = [(m["mes"], m["detratores"], m["neutros"], m["promotores"], m["total"], m["nps"])
           for m in meses if m["total"]]
    assert api == painel and len(api) == 3
    assert [(d, n, p, t, nps) for _, d, n, p, t, nps in api] == [
        (1, 0, 2, 3, 33), (3, 2, 2, 7, -14), (1, 0, 1, 3, 0)]
    assert all(m["nps"] is None for m in meses if not m["total"])

    # One tenant: read from the table rather than the rollup, and its own numbers.
    a = ok(get(server, f"/produtos/{produto}/nps-mensal?inquilino=A&meses=2"))
    assert a["inquilino"] == "A" and len(a["meses"]) == 3
    assert [(m["detratores"], m["neutros"], m["promotores"], m["total"], m["nps"]) for m in a["meses"]] == [
        (1, 0, 2, 3, 33), (1, 2, 1, 4, 0), (0, 0, 1, 1, 100)]
    # This month: its answer, the invalid one and the open request.
    assert (a["meses"][-1]["pedidos"], a["meses"][-1]["respondidos"]) == (3, 1)


def test_distribution_and_tenants(server, produto):
    d = ok(get(server, f"/produtos/{produto}/distribuicao"))
    por_nota = {n["nota"]: n["respostas"] for n in d["notas"]}
    assert por_nota == {1: 1, 2: 2, 3: 1, 4: 0, 5: 0, 6: 1, 7: 1, 8: 1, 9: 2, 10: 3}
    assert (d["sem_nota"], d["detratores"], d["neutros"], d["promotores"], d["total"], d["nps"]) == (
        1, 5, 2, 5, 13, 0)
    b = ok(get(server, f"/produtos/{produto}/distribuicao?inquilino=B&meses=1"))
    assert (b["total"], b["detratores"], b["promotores"], b["nps"]) == (5, 3, 1, -40)

    t = ok(get(server, f"/produtos/{produto}/inquilinos"))["inquilinos"]
    assert [(i["inquilino_codigo"], i["inquilino_nome"], i["total"], i["nps"]) for i in t] == [
        ("B", "Empresa B", 5, -40), ("A", "Empresa A", 8, 25)]
    assert ok(get(server, f"/produtos/{produto}/inquilinos?limite=1"))["inquilinos"][0]["inquilino_codigo"] == "B"


def csv_rows(server, cookie, query):
    r = server.request("GET", "/painel/respostas.csv?" + query, headers=cookie)
    assert r.status == 200
    return list(csv.DictReader(io.StringIO(r.body.decode("utf-8-sig"))))


def all_pages(server, path, limite):
    itens, cursor, paginas = [], None, 0
    while True:
        sep = "&" if "?" in path else "?"
        q = f"{path}{sep}limite={limite}" + (f"&cursor={cursor}" if cursor else "")
        body = ok(get(server, q))
        itens += body["respostas"]
        paginas += 1
        cursor = body["proximo_cursor"]
        if cursor is None:
            return itens, paginas


@pytest.mark.parametrize("api_query, csv_query", [
    ("", ""),
    ("inquilino=A&grupo=detrator", "inquilino=A&baixas=1"),
    ("desde={inicio}&ate={fim}", "desde={inicio}&ate={fim}"),
])
def test_answers_are_the_csvs(server, produto, cookie, api_query, csv_query):
    meses = ok(get(server, f"/produtos/{produto}/nps-mensal"))["meses"]
    mes = next(m["mes"] for m in meses if m["total"] == 7)
    datas = {"inicio": f"{mes}-11", "fim": f"{mes}-14"}
    itens, paginas = all_pages(server, f"/produtos/{produto}/respostas?{api_query.format(**datas)}", 2)
    esperadas = csv_rows(server, cookie, f"produto={produto}&{csv_query.format(**datas)}")
    # A page reads one row ahead, so a full last page is not followed by an empty one.
    assert esperadas and paginas == (len(esperadas) + 1) // 2
    # Oldest first, where the CSV is newest first.
    assert [i["id"] for i in itens] == [e["id"] for e in reversed(esperadas)]
    for i, e in zip(itens, reversed(esperadas)):
        assert (i["respondido_em"], i["pedido_criado_em"], i["usuario_email"], i["usuario_telefone"],
                i["justificativa"], i["inquilino_codigo"], i["usuario_nome"], i["grupo"] or "") == (
            e["respondido_em"], e["pedido_criado_em"], e["usuario_email"], e["usuario_telefone"],
            e["justificativa"], e["inquilino_codigo"], e["usuario_nome"], e["grupo"])
        assert i["nota"] == (int(e["nota"]) if e["nota"] else None)
        assert i["status"] == "respondido" and i["produto_nome"] == "API Produto"
        assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d", i["respondido_em"])


def test_open_requests_and_the_product_list(server, produto):
    abertos = ok(get(server, f"/produtos/{produto}/respostas?finalizada=false"))["respostas"]
    assert [(a["usuario_codigo"], a["status"], a["respondido_em"], a["nota"]) for a in abertos] == [
        ("aberto", "pedido", None, None)]
    produtos = ok(get(server, "/produtos"))["produtos"]
    assert {"produto": produto, "produto_nome": "API Produto"} in produtos


@pytest.mark.parametrize("query, codigo", [
    ("cursor=zz", "cursor_invalido"),
    ("cursor=", "cursor_invalido"),
    ("cursor=" + "72".ljust(40, "0"), "cursor_invalido"),               # hex, but not a position
    ("cursor={outra}", "cursor_invalido"),                              # a cursor of the open requests
    ("cursor={cortado}", "cursor_invalido"),
    ("desde=2025-02-30", "data_invalida"),
    ("ate=2025-1-01", "data_invalida"),
    ("desde=2025-03-02&ate=2025-03-01", "periodo_invalido"),
    ("limite=0", "limite_invalido"),
    ("limite=1001", "limite_invalido"),
    ("limite=99999999999999999999", "limite_invalido"),
    ("grupo=bons", "grupo_invalido"),
    ("finalizada=sim", "finalizada_invalida"),
    ("meses=37", "meses_invalido"),
    ("inquilino=%00", "inquilino_invalido"),
    ("desde=%zz", "parametros_invalidos"),
])
def test_bad_parameters_are_400_with_their_code(server, produto, query, codigo):
    cursor = ok(get(server, f"/produtos/{produto}/respostas?limite=1"))["proximo_cursor"]
    # The product's one open request gives no cursor: this is how one would read.
    outra = bytes.hex(b"p:1:" + str(uuid.uuid4()).encode())
    q = query.format(outra=outra, cortado=cursor[:-2])
    r = get(server, f"/produtos/{produto}/respostas?{q}")
    assert r.status == 400 and r.json()["erro"]["codigo"] == codigo, (query, r.body)


def test_unknown_products_and_routes(server):
    r = get(server, "/produtos/nao_existe_" + uuid.uuid4().hex[:6] + "/respostas")
    assert (r.status, r.json()["erro"]["codigo"]) == (404, "produto_nao_encontrado")
    assert get(server, "/produtos/!!!/respostas").json()["erro"]["codigo"] == "produto_invalido"
    assert get(server, "/nada").json()["erro"]["codigo"] == "rota_nao_encontrada"
    # The document alone needs no token.
    assert server.request("GET", "/api/v1/openapi.json").status == 200


def test_a_cursor_belongs_to_its_list(server, produto):
    outro = f"api_outro_{uuid.uuid4().hex[:6]}"
    for u in ("c1", "c2"):
        r = server.request("POST", "/api/u-zo.nps/pedido", body=json.dumps({
            "produto_nome": outro, "inquilino_codigo": "T", "inquilino_nome": "Tenant",
            "usuario_codigo": u, "usuario_nome": "User"}))
        assert r.status == 200, r.body
    base = "/respostas?finalizada=false&limite=1"
    cursor = ok(get(server, f"/produtos/{outro}{base}"))["proximo_cursor"]
    assert cursor
    assert ok(get(server, f"/produtos/{outro}{base}&cursor={cursor}"))["respostas"]
    assert ok(get(server, f"/produtos/{outro}/respostas?finalizada=false&limite=5&cursor={cursor}"))
    for other in (f"/produtos/{produto}{base}", f"/produtos/{outro}{base}&inquilino=T",
                  f"/produtos/{outro}{base}&desde=2020-01-01", f"/produtos/{outro}{base}&grupo=sem_nota",
                  f"/produtos/{outro}/respostas?limite=1"):
        r = get(server, f"{other}&cursor={cursor}")
        assert (r.status, r.json()["erro"]["codigo"]) == (400, "cursor_invalido"), other


AUTORIZACOES = [
    (None, "token_ausente"),
    ("Basic " + TOKEN_BI, "token_ausente"),
    ("Bearer", "token_ausente"),
    ("Bearer " + TOKEN_BI + "x", "token_invalido"),
    ("Bearer " + TOKEN_BI[:-1], "token_invalido"),
    ("Bearer " + TOKEN_BI.upper(), "token_invalido"),
    ("Bearer " + "0" * 64, "token_invalido"),
]


@pytest.mark.parametrize("auth, codigo", AUTORIZACOES)
def test_without_a_valid_token_nothing_leaks(server, produto, auth, codigo):
    corpos = set()
    # Routes that exist or not, and a method no route takes: the same 401 before any routing.
    for method, path in [("GET", "/produtos"), ("GET", f"/produtos/{produto}/respostas"),
                         ("GET", "/produtos/nao_existe/respostas"),
                         ("GET", f"/produtos/{produto}/nps-mensal?meses=999"), ("GET", "/nada"),
                         ("GET", f"/produtos/{produto}/nada"), ("GET", ""), ("GET", "/"),
                         ("DELETE", "/produtos"), ("GET", "/openapi.json/x")]:
        r = server.request(method, "/api/v1" + path, headers={"Authorization": auth} if auth else {})
        assert r.status == 401 and r.header("WWW-Authenticate").startswith("Bearer ")
        assert r.json()["erro"]["codigo"] == codigo
        corpos.add(r.body)
    assert len(corpos) == 1 and produto.encode() not in corpos.pop()
    r = server.request("POST", "/api/v1/dados-pessoais/anonimizar", body='{"usuario_email":"a@b.c"}',
                       headers={"Authorization": auth} if auth else {})
    assert r.status == 401


def test_revoked_and_disabled(database_url, produto):
    # The operator removed the "bi" entry: its token no longer opens anything.
    s = api_server(database_url, tokens=(("crm", TOKEN_CRM),))
    try:
        assert get(s, "/produtos", token=TOKEN_BI).json()["erro"]["codigo"] == "token_invalido"
        assert get(s, "/produtos", token=TOKEN_CRM).status == 200
    finally:
        s.stop()
    s = api_server(database_url, tokens=())
    try:
        r = get(s, f"/produtos/{produto}/respostas")
        assert (r.status, r.json()["erro"]["codigo"]) == (401, "api_desabilitada")
        assert s.request("GET", "/api/v1/openapi.json").status == 200
    finally:
        s.stop()


def test_malformed_token_setting_refuses_to_start(database_url):
    for valor in ("bi", "bi:abc", "b i:" + "0" * 64, "bi:" + "0" * 64 + ",bi:" + "1" * 64):
        s = Server(env={"DATABASE_URL": database_url, "API_TOKENS": valor}).start()
        assert s.wait_exit() == 2 and "API_TOKENS invalid" in s.stderr, valor
        assert "0" * 64 not in s.stderr


def test_no_cross_origin_headers_on_the_api(server):
    r = get(server, "/produtos")
    assert r.status == 200 and r.header("Access-Control-Allow-Origin") is None
    assert r.header("Cache-Control") == "no-store"
    o = server.request("OPTIONS", "/api/v1/produtos", headers={"Origin": "https://x.example"})
    assert o.status != 204 and o.header("Access-Control-Allow-Origin") is None
    assert server.request("OPTIONS", "/api/u-zo.nps/pedido").header("Access-Control-Allow-Origin") == "*"


def test_the_openapi_document_matches_the_routes(server, produto):
    r = server.request("GET", "/api/v1/openapi.json")
    assert r.status == 200 and r.header("Content-Type").startswith("application/json")
    doc = r.json()
    assert doc["openapi"].startswith("3.1")
    assert doc["components"]["securitySchemes"]["bearer"] == {**doc["components"]["securitySchemes"]["bearer"],
                                                             "type": "http", "scheme": "bearer"}
    corpos = {"/dados-pessoais/exportar": {"usuario_email": "ninguem@x.com"},
              "/dados-pessoais/anonimizar": {"usuario_email": "ninguem@x.com"},
              "/produtos/{produto}/respostas/{id}/acompanhamento": {"nota": "documentada"},
              "/produtos/{produto}/configuracao": {}}
    resposta = get(server, f"/produtos/{produto}/respostas?limite=1").json()["respostas"][0]["id"]
    vistos = 0
    for path, ops in doc["paths"].items():
        for metodo, op in ops.items():
            concreto = path.replace("{produto}", produto).replace("{id}", resposta)
            if metodo == "get":
                resp = get(server, concreto)
            elif metodo == "post":
                resp = post(server, concreto, corpos[path])
            else:
                resp = server.request(metodo.upper(), "/api/v1" + concreto,
                                      body=json.dumps(corpos[path]),
                                      headers={"Authorization": f"Bearer {TOKEN_BI}"})
            assert resp.status == 200, (path, resp.body[:200])
            schema = op["responses"]["200"]["content"]["application/json"]["schema"]
            check(doc, schema, resp.json(), path)
            # Every documented error has the one error shape; 401 is documented everywhere.
            assert "401" in op["responses"]
            sem = server.request(metodo.upper(), "/api/v1" + concreto)
            check(doc, {"$ref": "#/components/schemas/Erro"}, sem.json(), path + " 401")
            vistos += 1
    assert vistos == 12
    # A page with every optional field filled checks them all.
    pagina = get(server, f"/produtos/{produto}/respostas?limite=1000").json()
    check(doc, {"$ref": "#/components/schemas/PaginaRespostas"}, pagina)


def test_paging_25000_answers_during_inserts_returns_each_once(server, db, cookie):
    nome = "pagina_" + uuid.uuid4().hex[:8]
    assert server.request("GET", f"/painel/analise?produto={nome}", headers=cookie).status == 200
    with db.cursor() as cur:
        # 250 distinct instants, 100 answers at each: pages must break ties by id.
        cur.execute(
            f"INSERT INTO nps_{nome} (inquilino_codigo, inquilino_nome, usuario_codigo, usuario_nome, status,"
            " pedido_criado_em, respondido_em, nota) SELECT 'T', 'T', 'u' || g, 'U', 'respondido',"
            " now() - interval '2 days', now() - interval '1 day' - (g % 250) * interval '1 minute',"
            " 1 + g % 10 FROM generate_series(1, 25000) g")
        cur.execute(f"SELECT id::text FROM nps_{nome}")
        existentes = {r[0] for r in cur.fetchall()}

    parar = threading.Event()
    inseridos = []

    def inserir():
        conn = psycopg2.connect(db.dsn)
        conn.autocommit = True
        with conn.cursor() as cur:
            while not parar.is_set():
                # New answers land at the end; hand-imported old ones inside pages already read.
                cur.execute(
                    f"INSERT INTO nps_{nome} (inquilino_codigo, inquilino_nome, usuario_nome, status,"
                    " respondido_em, nota) VALUES ('T', 'T', 'novo', 'respondido', now(), 9),"
                    " ('T', 'T', 'velho', 'respondido', now() - interval '1 day' - interval '3 minutes', 2)"
                    " RETURNING id::text")
                inseridos.extend(r[0] for r in cur.fetchall())
        conn.close()

    t = threading.Thread(target=inserir)
    t.start()
    try:
        itens, paginas = all_pages(server, f"/produtos/{nome}/respostas", 1000)
    finally:
        parar.set()
        t.join()
    ids = [i["id"] for i in itens]
    assert len(ids) == len(set(ids)), "an answer came twice"
    assert existentes <= set(ids), f"{len(existentes - set(ids))} answers never came"
    assert set(ids) <= existentes | set(inseridos)
    assert paginas >= 26 and inseridos


def test_every_api_route_is_in_the_document(database_url):
    # The metrics list every route of the server's table, requested or not.
    metricas = f"127.0.0.1:{free_port()}"
    s = api_server(database_url, METRICS_ADDR=metricas)
    try:
        texto = urllib.request.urlopen(f"http://{metricas}/metrics", timeout=10).read().decode()
        doc = s.request("GET", "/api/v1/openapi.json").json()
    finally:
        s.stop()
    rotas = set()
    for linha in texto.splitlines():
        r = dict(re.findall(r'(\w+)="([^"]*)"', linha))
        if r.get("rota", "").startswith("/api/v1") and "metodo" in r:
            rotas.add((r["rota"], r["metodo"]))
    documentadas = {("/api/v1" + p, m.upper()) for p, ops in doc["paths"].items() for m in ops}
    servidas = {r for r in rotas if r[0] not in ("/api/v1/openapi.json", "/api/v1/*")}
    assert servidas == documentadas


def test_a_score_outside_the_scale_is_in_no_group(server, db, cookie):
    # A table made by hand without the score's CHECK: -1 and 11 are in no group, in the filters
    # (SQL) and in the labels (C++) alike, as an answer without a score; the 0 of the 0-10
    # scale is a detractor.
    nome = "fora_" + uuid.uuid4().hex[:8]
    assert server.request("GET", f"/painel?produto={nome}", headers=cookie).status == 200
    with db.cursor() as cur:
        cur.execute(f"ALTER TABLE nps_{nome} DROP CONSTRAINT nps_{nome}_nota_check")
        for i, nota in enumerate([-1, 11, 6, None, 0]):
            cur.execute(f"INSERT INTO nps_{nome} (inquilino_codigo, inquilino_nome, usuario_nome,"
                        " status, respondido_em, nota) VALUES ('A', 'Empresa A', %s, 'respondido',"
                        " now() - %s * interval '1 second', %s)", (f"u{i}", i, nota))
    itens, _ = all_pages(server, f"/produtos/{nome}/respostas", 10)
    assert sorted((i["nota"] if i["nota"] is not None else -2, i["grupo"]) for i in itens) == [
        (-2, None), (-1, None), (0, "detrator"), (6, "detrator"), (11, None)]
    assert sorted(i["nota"] for i in all_pages(
        server, f"/produtos/{nome}/respostas?grupo=detrator", 10)[0]) == [0, 6]
    linhas = csv_rows(server, cookie, f"produto={nome}")
    assert sorted((e["nota"], e["grupo"]) for e in linhas) == [
        ("", ""), ("'-1", ""), ("0", "detrator"), ("11", ""), ("6", "detrator")]
    assert sorted(e["nota"] for e in csv_rows(server, cookie, f"produto={nome}&baixas=1")) == [
        "0", "6"]
