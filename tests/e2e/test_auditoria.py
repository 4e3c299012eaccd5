"""The audit trail: one row for each act of a scripted run through the panel and the API, with
who, from where and on what, and never a password, a session, a device value or a token; its
page and route with their filters; the table refusing every change but its completion mark;
and the retention that deletes only older acts."""
import json
import re
import time
import urllib.parse
import uuid

import psycopg2
import pytest

from api_v1 import TOKEN_BI, TOKEN_CRM, api_server, check, get, post, server  # noqa: F401
from test_painel import SENHA, login

MARCA = uuid.uuid4().hex[:6]
EMAIL = f"alvo.{MARCA}@exemplo.com"
CONTA = f"ana.{MARCA}@exemplo.com"
SENHA_CONTA = f"senha-da-ana-{MARCA}"
FORM = {"Content-Type": "application/x-www-form-urlencoded"}


def form(server, headers, path, campos):
    return server.request("POST", path, body=urllib.parse.urlencode(campos), headers={**headers, **FORM})


def atos(db):
    with db.cursor() as cur:
        cur.execute("SELECT quem, origem, endereco, acao, alvo, concluido FROM uzonps_auditoria ORDER BY id")
        return cur.fetchall()


def morta(db, destino):
    """A dead delivery to `destino` (no destination of this server's), as the dispatcher leaves one."""
    with db.cursor() as cur:
        cur.execute("INSERT INTO uzonps_webhook_eventos (tipo, tabela, registro_id, produto, produto_nome,"
                    " inquilino_codigo, inquilino_nome, usuario_nome, pedido_criado_em, atualizado_em)"
                    " VALUES ('resposta.finalizada', 'nps_x', gen_random_uuid(), 'x', 'X', 'T', 'T', 'U',"
                    " now(), now()) RETURNING id::text")
        evento = cur.fetchone()[0]
        cur.execute("INSERT INTO uzonps_webhook_entregas (evento_id, destino, estado) VALUES (%s, %s, 'morta')",
                    (evento, destino))
    return evento


@pytest.fixture(scope="module")
def corrida(server, db):
    """The scripted run: every act the trail records, once, through the panel and the API."""
    produto = f"aud_{MARCA}"
    body = {"produto_nome": produto, "inquilino_codigo": "T1", "inquilino_nome": "Empresa T1",
            "usuario_codigo": "u1", "usuario_nome": "Fulano", "usuario_email": EMAIL,
            "usuario_telefone": "21 99999 1234"}
    r = server.request("POST", "/api/u-zo.nps/pedido", body=json.dumps(body),
                       headers={"Content-Type": "application/json"}).json()
    assert r["pode_abrir"], r
    assert server.request("PATCH", f"/api/u-zo.nps/{r['produto']}/{r['id']}",
                          body='{"nota":3,"finalizar":true}').status == 200
    assert not atos(db), "a survey request is no act of the trail"

    assert login(server, "senha-errada").status == 401
    entrou = login(server)
    assert entrou.status == 302
    cookies = "; ".join(c.split(";")[0] for c in entrou.header_all("Set-Cookie"))
    sessao = {"Cookie": cookies}
    csv = server.request("GET", f"/painel/respostas.csv?produto={produto}&baixas=1", headers=sessao)
    assert csv.status == 200 and csv.text.startswith("\ufeffid,")
    e = form(server, sessao, "/painel/dados-pessoais/exportar", {"usuario_email": EMAIL})
    assert e.status == 200 and len(e.json()["registros"]) == 1
    a = form(server, sessao, "/painel/dados-pessoais/anonimizar",
             {"inquilino_codigo": "T1", "usuario_codigo": "u1", "confirmar": "1"})
    assert a.status == 200
    evento = morta(db, f"destino_{MARCA}")
    assert form(server, sessao, "/painel/webhooks/reenviar",
                {"evento": evento, "destino": f"destino_{MARCA}"}).status == 303
    # A resend that finds nothing did nothing: no act.
    assert form(server, sessao, "/painel/webhooks/reenviar",
                {"evento": str(uuid.uuid4()), "destino": "nenhum"}).status == 404
    assert post(server, "/dados-pessoais/exportar", {"inquilino_codigo": "T1", "usuario_codigo": "u1"}).status == 200
    assert post(server, "/dados-pessoais/anonimizar", {"usuario_email": EMAIL}, token=TOKEN_CRM).status == 200
    assert form(server, sessao, "/painel/contas", {"email": CONTA, "nome": "Ana", "papel": "analista",
                                                   "senha": SENHA_CONTA}).status == 303
    assert form(server, {}, "/painel/login", {"email": CONTA, "senha": SENHA_CONTA}).status == 302
    assert form(server, sessao, f"/painel/respostas/{r['produto']}/{r['id']}/nota",
                {"nota": "ligar amanha"}).status == 303
    return {"produto": produto, "evento": evento, "cookies": cookies, "sessao": sessao, "id": r["id"]}


def test_one_row_for_each_act_and_no_secret(server, db, corrida):
    p, ev = corrida["produto"], corrida["evento"]
    esperado = [
        ("administrador", "painel", "127.0.0.1", "login_falhou", "", None),
        ("administrador", "painel", "127.0.0.1", "login", "", None),
        ("administrador", "painel", "127.0.0.1", "exportacao_csv", f"produto={p} baixas=1", True),
        ("administrador", "painel", "127.0.0.1", "exportacao_dados_pessoais", "criterio=email", True),
        ("administrador", "painel", "127.0.0.1", "anonimizacao", "inquilino_codigo=T1 usuario_codigo=u1", None),
        ("administrador", "painel", "127.0.0.1", "reenvio_webhook", f"evento={ev} destino=destino_{MARCA}", None),
        ("bi", "api", "127.0.0.1", "exportacao_dados_pessoais", "inquilino_codigo=T1 usuario_codigo=u1", True),
        ("crm", "api", "127.0.0.1", "anonimizacao", "criterio=email", None),
        ("administrador", "painel", "127.0.0.1", "conta_criada", f"email={CONTA} papel=analista", True),
        (CONTA, "painel", "127.0.0.1", "login", "", None),
        ("administrador", "painel", "127.0.0.1", "acompanhamento", f"produto={p} id={corrida['id']} nota=1", True),
    ]
    assert atos(db) == esperado
    # Nothing secret and nothing of the respondent's beyond their codes, in any column.
    segredos = [SENHA, "senha-errada", SENHA_CONTA, TOKEN_BI, TOKEN_CRM, EMAIL, "21 99999 1234", "Fulano",
                "ligar amanha"]
    segredos += [v.split("=", 1)[1] for v in corrida["cookies"].split("; ")]
    with db.cursor() as cur:
        cur.execute("SELECT row_to_json(a)::text FROM uzonps_auditoria a")
        for (linha,) in cur.fetchall():
            for s in segredos:
                assert s.lower() not in linha.lower(), (s, linha)


def test_the_address_is_the_one_the_trusted_proxy_gives(server, db, corrida):
    # The test client is loopback, a trusted proxy by default.
    assert server.request("POST", "/painel/login", body="senha=x",
                          headers={**FORM, "X-Forwarded-For": "198.51.100.9"}).status == 401
    with db.cursor() as cur:
        cur.execute("SELECT endereco FROM uzonps_auditoria WHERE acao = 'login_falhou' ORDER BY id DESC LIMIT 1")
        assert cur.fetchone()[0] == "198.51.100.9"


def test_the_api_route_filters_and_pages(server, corrida):
    doc = server.request("GET", "/api/v1/openapi.json").json()
    schema = doc["paths"]["/auditoria"]["get"]["responses"]["200"]["content"]["application/json"]["schema"]
    tudo = get(server, "/auditoria").json()
    check(doc, schema, tudo)
    assert len(tudo["atos"]) >= 8 and not tudo["mais"]
    assert tudo["atos"][0]["id"] > tudo["atos"][-1]["id"], "newest first"
    assert [a["quem"] for a in get(server, "/auditoria?quem=crm").json()["atos"]] == ["crm"]
    anon = get(server, "/auditoria?acao=anonimizacao").json()["atos"]
    assert [a["origem"] for a in anon] == ["api", "painel"]
    assert get(server, "/auditoria?desde=2000-01-01&ate=2000-12-31").json()["atos"] == []
    logins = get(server, "/auditoria?acao=login&desde=2000-01-01&ate=2999-01-01").json()["atos"]
    assert [a["quem"] for a in logins] == [CONTA, "administrador"]
    um = get(server, "/auditoria?limite=3&pagina=2").json()
    assert len(um["atos"]) == 3 and um["mais"] and um["pagina"] == 2
    assert get(server, "/auditoria", token=None).status == 401
    for q, codigo in [("desde=2025-02-30", "data_invalida"), ("desde=2025-03-02&ate=2025-03-01", "periodo_invalido"),
                      ("limite=0", "limite_invalido"), ("limite=501", "limite_invalido"),
                      ("quem=%00", "quem_invalido"), ("acao=" + "a" * 400, "acao_invalida"),
                      ("x=%zz", "parametros_invalidos")]:
        r = get(server, "/auditoria?" + q)
        assert r.status == 400 and r.json()["erro"]["codigo"] == codigo, q
    # The last page number there is (its offset beyond 64 bits) is an empty page, not a failure.
    assert get(server, "/auditoria?pagina=9223372036854775807").json()["atos"] == []


def test_the_panel_page_filters(server, corrida):
    sessao = corrida["sessao"]
    assert server.request("GET", "/painel/auditoria").status == 302
    page = server.request("GET", "/painel/auditoria?acao=reenvio_webhook", headers=sessao)
    assert page.status == 200 and page.header("Cache-Control") == "no-store"
    linhas = re.findall(r"<tr><td>.*?</tr>", page.text)
    assert len(linhas) == 1 and corrida["evento"] in linhas[0]
    assert '<option value="reenvio_webhook" selected>' in page.text
    todas = server.request("GET", "/painel/auditoria?quem=administrador", headers=sessao).text
    assert "exportacao_csv" in todas and "crm" not in re.sub(r"<(select|script|style).*?</\1>", "", todas, flags=re.S)
    ruim = server.request("GET", "/painel/auditoria?desde=ontem", headers=sessao)
    assert ruim.status == 400 and "AAAA-MM-DD" in ruim.text


@pytest.mark.parametrize("sql", [
    "UPDATE uzonps_auditoria SET quem = 'outro'",
    "UPDATE uzonps_auditoria SET concluido = false WHERE concluido IS NOT NULL",
    "DELETE FROM uzonps_auditoria",
    "TRUNCATE uzonps_auditoria",
    # Setting the retention's days by hand still deletes no recent act.
    "SET uzonps.auditoria_retencao_dias = '1'; DELETE FROM uzonps_auditoria",
])
def test_the_database_refuses_changes(db, corrida, sql):
    antes = atos(db)
    with db.cursor() as cur:
        with pytest.raises(psycopg2.Error, match="so aceita insercoes"):
            cur.execute(sql)
        cur.execute("RESET uzonps.auditoria_retencao_dias")
    assert atos(db) == antes


def test_retention_deletes_only_older_acts(database_url, db, corrida):
    with db.cursor() as cur:
        cur.execute("INSERT INTO uzonps_auditoria (em, quem, origem, endereco, acao)"
                    " SELECT now() - d * interval '1 day', 'velho', 'painel', '127.0.0.1', 'login'"
                    " FROM unnest(ARRAY[31, 45, 400, 29, 2]) d")
    antes = len(atos(db))
    s = api_server(database_url, RETENCAO_AUDITORIA_DIAS="30", RETENCAO_INTERVALO="1")
    try:
        fim = time.monotonic() + 60
        while not s.log_lines("retencao_auditoria_concluida") and time.monotonic() < fim:
            time.sleep(0.2)
        assert "atos=3" in s.log_lines("retencao_auditoria_concluida")[0], s.stdout
    finally:
        s.stop()
    with db.cursor() as cur:
        cur.execute("SELECT count(*) FROM uzonps_auditoria WHERE em < now() - interval '30 days'")
        assert cur.fetchone()[0] == 0
    assert len(atos(db)) == antes - 3
