"""The follow-up of an answer end to end: written in the panel, read in the API, delivered as a
signed webhook event; two writers at once; posts from other sites; the late detractors'
count; a person's anonymisation reaching the notes; the detractor alert's link; a tenant's
follow-ups on its page."""
import json
import re
import threading
import urllib.parse
import uuid

import psycopg2
import pytest

from api_v1 import TOKEN_BI, api_server, get, post
from conftest import create_database
from receiver import Receiver, signature_ok
from test_painel import login, token_de
from test_painel_contas import criar_conta, entrar, sessao as cookie_de
from test_webhooks import SEGREDO, config_file, destino

URL_PAINEL = "https://nps.exemplo.com.br"
PRODUTO = "acomp_" + uuid.uuid4().hex[:6]
FORM = {"Content-Type": "application/x-www-form-urlencoded"}


@pytest.fixture(scope="module")
def dburl():
    return create_database("acomp")


@pytest.fixture(scope="module")
def receptores():
    evento, chat = Receiver().start(), Receiver().start()
    yield evento, chat
    evento.stop()
    chat.stop()


@pytest.fixture(scope="module")
def servidor(dburl, receptores):
    evento, chat = receptores
    cfg = config_file([destino("crm", evento),
                       destino("chat", chat, formato="chat", filtro="detratores")])
    s = api_server(dburl, WEBHOOKS_ARQUIVO=cfg, URL_PAINEL=URL_PAINEL + "/",
                   ACOMPANHAMENTO_DIAS="2")
    yield s
    s.stop()


@pytest.fixture(scope="module")
def sessao(servidor):
    return {"Cookie": f"uzo_nps_painel={token_de(login(servidor, 'segredo-do-painel'))}"}


@pytest.fixture(scope="module")
def db(dburl):
    conn = psycopg2.connect(dburl)
    conn.autocommit = True
    yield conn
    conn.close()


def responder(s, nota, comentario="", inquilino="T1", nome="Fulana Tal", email="fulana@exemplo.com",
              telefone="+55 11 5555-0101"):
    body = {"produto_nome": PRODUTO, "inquilino_codigo": inquilino, "inquilino_nome": "Empresa " + inquilino,
            "usuario_codigo": "u-" + uuid.uuid4().hex[:8], "usuario_nome": nome,
            "usuario_email": email, "usuario_telefone": telefone}
    r = s.request("POST", "/api/u-zo.nps/pedido", body=json.dumps(body)).json()
    assert r["pode_abrir"], r
    p = s.request("PATCH", f"/api/u-zo.nps/{r['produto']}/{r['id']}",
                  body=json.dumps({"nota": nota, "justificativa": comentario, "finalizar": True}))
    assert p.status == 200, p.body
    return r["id"]


def pagina(s, sessao, rid):
    return s.request("GET", f"/painel/respostas/{PRODUTO}/{rid}", headers=sessao)


def enviar(s, sessao, rid, acao, campos, **cabecalhos):
    propria = {"Origin": f"http://127.0.0.1:{s.port}", "Sec-Fetch-Site": "same-origin"}
    return s.request("POST", f"/painel/respostas/{PRODUTO}/{rid}/{acao}",
                     body=urllib.parse.urlencode(campos),
                     headers={**FORM, **sessao, **propria, **cabecalhos})


def eventos(receptor, rid, tipo):
    return [(r, json.loads(r["body"])) for r in list(receptor.requests)
            if json.loads(r["body"]).get("dados", {}).get("registro_id") == rid
            and json.loads(r["body"]).get("tipo") == tipo]


def test_a_follow_up_written_in_the_panel_is_in_the_api_and_a_signed_event(servidor, sessao, receptores):
    evento, chat = receptores
    rid = responder(servidor, 3, "suporte <lento> & caro")
    r = pagina(servidor, sessao, rid)
    assert r.status == 200
    html = r.text
    for trecho in ("Nota 3", "detrator", "suporte &lt;lento&gt; &amp; caro", "Fulana Tal",
                   "fulana@exemplo.com", "Empresa T1", "NPS do inquilino", 'name="versao" value="0"'):
        assert trecho in html, trecho

    r = enviar(servidor, sessao, rid, "estado", {"estado": "em_contato", "responsavel": " Bia ", "versao": "0"})
    assert (r.status, r.header("Location")) == (303, f"/painel/respostas/{PRODUTO}/{rid}")
    r = enviar(servidor, sessao, rid, "nota", {"nota": "Liguei <b>hoje</b>; retorno amanhã"})
    assert r.status == 303, r.body

    a = get(servidor, f"/produtos/{PRODUTO}/respostas/{rid}/acompanhamento").json()
    assert (a["estado"], a["responsavel"], a["versao"], a["atualizado_por"]) == ("em_contato", "Bia", 1, "administrador")
    assert [(n["autor"], n["texto"]) for n in a["notas"]] == [("administrador", "Liguei <b>hoje</b>; retorno amanhã")]
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d", a["notas"][0]["criado_em"])
    html = pagina(servidor, sessao, rid).text
    assert "Liguei &lt;b&gt;hoje&lt;/b&gt;; retorno amanhã" in html and "<b>hoje</b>" not in html

    # Two events, one per write, each signed, with the follow-up as it stood after it.
    assert evento.wait_for(lambda _: len(eventos(evento, rid, "resposta.acompanhamento")) >= 2)
    recebidos = eventos(evento, rid, "resposta.acompanhamento")[:2]
    for req, _ in recebidos:
        assert signature_ok(SEGREDO, req["headers"], req["body"])
    por_versao = sorted((e["dados"]["acompanhamento"] for _, e in recebidos), key=lambda x: x["nota"] is not None)
    assert por_versao[0] == {"estado": "em_contato", "responsavel": "Bia", "versao": 1, "ator": "administrador",
                             "nota": None}
    nota = por_versao[1]["nota"]
    assert (nota["autor"], nota["texto"]) == ("administrador", "Liguei <b>hoje</b>; retorno amanhã")
    d = recebidos[0][1]["dados"]
    assert d["link_painel"] == f"{URL_PAINEL}/painel/respostas/{PRODUTO}/{rid}"
    assert d["nota"] == 3 and d["inquilino"]["codigo"] == "T1"
    assert "fulana@exemplo.com" not in recebidos[0][0]["body"].decode()

    # The chat destination (detractors only) hears the follow-up too, with the link.
    assert chat.wait_for(lambda r: sum("Acompanhamento" in json.loads(x["body"])["text"] for x in r.requests) >= 2)
    textos = [json.loads(x["body"])["text"] for x in chat.requests]
    assert any("Nota de administrador: Liguei &lt;b&gt;hoje&lt;/b&gt;; retorno amanhã" in t for t in textos)

    # A change from the version now current is made; one from the old version is not.
    r = enviar(servidor, sessao, rid, "estado", {"estado": "resolvida", "responsavel": "Bia", "versao": "1"})
    assert r.status == 303
    r = enviar(servidor, sessao, rid, "estado", {"estado": "em_contato", "responsavel": "Bia", "versao": "1"})
    assert r.status == 409
    r = enviar(servidor, sessao, rid, "estado", {"estado": "em_contato", "responsavel": "Bia", "versao": "2"})
    assert r.status == 303
    assert get(servidor, f"/produtos/{PRODUTO}/respostas/{rid}/acompanhamento").json()["versao"] == 3

    # The lists filter by state: the panel's and the API's.
    lista = servidor.request("GET", f"/painel?produto={PRODUTO}&estado=em_contato", headers=sessao).text
    assert f"/painel/respostas/{PRODUTO}/{rid}" in lista
    assert f'href="/painel/respostas.csv?produto={PRODUTO}&amp;estado=em_contato"' in lista, "the export keeps it"
    lista = servidor.request("GET", f"/painel?produto={PRODUTO}&estado=resolvida", headers=sessao).text
    assert f"/painel/respostas/{PRODUTO}/{rid}" not in lista
    api = get(servidor, f"/produtos/{PRODUTO}/respostas?estado=em_contato").json()["respostas"]
    assert [x["id"] for x in api] == [rid] and api[0]["estado_acompanhamento"] == "em_contato"
    assert rid not in [x["id"] for x in get(servidor, f"/produtos/{PRODUTO}/respostas?estado=nova").json()["respostas"]]
    assert get(servidor, f"/produtos/{PRODUTO}/respostas?estado=fechada").status == 400


def test_the_detractor_alert_links_to_the_answer_with_the_tenant_nps(servidor, receptores):
    evento, chat = receptores
    inquilino = "NPS" + uuid.uuid4().hex[:4]
    responder(servidor, 10, inquilino=inquilino)
    responder(servidor, 9, inquilino=inquilino)
    rid = responder(servidor, 2, "não funciona", inquilino=inquilino)  # 2 promoters, 1 detractor: 33
    assert evento.wait_for(lambda _: eventos(evento, rid, "resposta.finalizada"))
    d = eventos(evento, rid, "resposta.finalizada")[0][1]["dados"]
    assert (d["link_painel"], d["nps_inquilino"]) == (f"{URL_PAINEL}/painel/respostas/{PRODUTO}/{rid}", 33)
    assert chat.wait_for(lambda r: any(rid in json.loads(x["body"])["text"] for x in r.requests))
    texto = next(json.loads(x["body"])["text"] for x in chat.requests if rid in json.loads(x["body"])["text"])
    assert "NPS do inquilino (90 dias): 33" in texto
    assert f"Ver no painel: {URL_PAINEL}/painel/respostas/{PRODUTO}/{rid}" in texto


def test_two_writers_at_once_lose_no_note_and_one_stale_change_is_refused(servidor, sessao):
    rid = responder(servidor, 4)
    resultados, notas = [], [f"nota {i} de {'painel' if i % 2 else 'api'}" for i in range(16)]

    def escrever(i):
        if i % 2:
            r = enviar(servidor, sessao, rid, "nota", {"nota": notas[i]})
            resultados.append(("nota", r.status))
        else:
            r = post(servidor, f"/produtos/{PRODUTO}/respostas/{rid}/acompanhamento", {"nota": notas[i]})
            resultados.append(("nota", 303 if r.status == 200 else r.status))

    def mudar(estado, responsavel):
        r = enviar(servidor, sessao, rid, "estado", {"estado": estado, "responsavel": responsavel, "versao": "0"})
        resultados.append(("estado", r.status))

    fios = [threading.Thread(target=escrever, args=(i,)) for i in range(16)]
    fios += [threading.Thread(target=mudar, args=("em_contato", "Ana")),
             threading.Thread(target=mudar, args=("resolvida", "Caio"))]
    for f in fios:
        f.start()
    for f in fios:
        f.join()

    assert sorted(s for k, s in resultados if k == "nota") == [303] * 16
    assert sorted(s for k, s in resultados if k == "estado") == [303, 409], "both changes were made from version 0"
    a = get(servidor, f"/produtos/{PRODUTO}/respostas/{rid}/acompanhamento").json()
    assert sorted(n["texto"] for n in a["notas"]) == sorted(notas)
    assert (a["estado"], a["responsavel"], a["versao"]) in {("em_contato", "Ana", 1), ("resolvida", "Caio", 1)}
    # The stale change is refused in the API too, and writes nothing, its note neither.
    r = post(servidor, f"/produtos/{PRODUTO}/respostas/{rid}/acompanhamento",
             {"estado": "nova", "versao": 0, "nota": "não deve ficar"})
    assert (r.status, r.json()["erro"]["codigo"]) == (409, "versao_desatualizada")
    depois = get(servidor, f"/produtos/{PRODUTO}/respostas/{rid}/acompanhamento").json()
    assert depois == a
    # The page shows the refusal with the current follow-up.
    r = enviar(servidor, sessao, rid, "estado", {"estado": "nova", "responsavel": "", "versao": "0"})
    assert r.status == 409 and "Outra pessoa mudou este acompanhamento" in r.text
    assert 'name="versao" value="1"' in r.text


def test_a_cross_site_form_post_is_refused_and_writes_nothing(servidor, sessao):
    rid = responder(servidor, 5)
    for alheio in ({"Origin": "https://evil.example"}, {"Sec-Fetch-Site": "cross-site"},
                   {"Origin": "null"}):
        for acao, campos in (("nota", {"nota": "forjada"}),
                             ("estado", {"estado": "resolvida", "responsavel": "x", "versao": "0"})):
            r = servidor.request("POST", f"/painel/respostas/{PRODUTO}/{rid}/{acao}",
                                 body=urllib.parse.urlencode(campos), headers={**FORM, **sessao, **alheio})
            assert (r.status, r.body) == (403, b"origem recusada"), (acao, alheio)
    a = get(servidor, f"/produtos/{PRODUTO}/respostas/{rid}/acompanhamento").json()
    assert (a["estado"], a["versao"], a["notas"]) == ("nova", 0, [])


@pytest.mark.parametrize("corpo,status,codigo", [
    ({"estado": "fechada", "versao": 0}, 400, "estado_invalido"),
    ({"estado": "resolvida"}, 400, "versao_ausente"),
    ({"responsavel": "x" * 121, "versao": 0}, 400, "responsavel_invalido"),
    ({"nota": "   "}, 400, "nota_invalida"),
    ({"nota": "a\u0000b"}, 400, "nota_invalida"),  # PostgreSQL text cannot hold it
    ({"nota": "x" * 4001}, 400, "nota_invalida"),
    ({}, 400, "nada_a_gravar"),
    ({"versao": "1"}, 400, "json_invalido"),
])
def test_the_api_refuses_a_bad_write(servidor, corpo, status, codigo):
    rid = responder(servidor, 8)
    r = post(servidor, f"/produtos/{PRODUTO}/respostas/{rid}/acompanhamento", corpo)
    assert (r.status, r.json()["erro"]["codigo"]) == (status, codigo), r.body


def test_unknown_answers_and_tokens(servidor, sessao):
    desconhecido = str(uuid.uuid4())
    for rid in (desconhecido, "nao-e-uuid"):
        r = get(servidor, f"/produtos/{PRODUTO}/respostas/{rid}/acompanhamento")
        assert (r.status, r.json()["erro"]["codigo"]) == (404, "resposta_nao_encontrada")
        assert pagina(servidor, sessao, rid).status == 404
        assert enviar(servidor, sessao, rid, "nota", {"nota": "x"}).status == 404
    assert get(servidor, f"/produtos/inexistente_{PRODUTO}/respostas/{desconhecido}/acompanhamento").status == 404
    assert get(servidor, f"/produtos/{PRODUTO}/respostas/{desconhecido}/acompanhamento", token=None).status == 401
    r = servidor.request("GET", f"/painel/respostas/{PRODUTO}/{desconhecido}")
    assert r.status == 302, "the page is behind the panel's guard"


def test_late_detractors_are_counted_on_the_panel_and_listed(servidor, sessao, db):
    produto = "atraso_" + uuid.uuid4().hex[:6]
    global PRODUTO
    antes, PRODUTO = PRODUTO, produto
    try:
        velho, recente, promotor = responder(servidor, 2), responder(servidor, 1), responder(servidor, 10)
        with db.cursor() as cur:
            cur.execute(f"UPDATE nps_{produto} SET respondido_em = now() - interval '5 days'"
                        " WHERE id IN (%s, %s)", (velho, promotor))
        r = servidor.request("GET", f"/painel?produto={produto}", headers=sessao).text
        assert "Detratores sem acompanhamento há 2 dias ou mais: 1" in r
        assert re.search(f'href="/painel\\?produto={produto}&(amp;)?atrasadas=1"', r)
        lista = servidor.request("GET", f"/painel?produto={produto}&atrasadas=1", headers=sessao).text
        assert velho in lista and recente not in lista and promotor not in lista
        assert enviar(servidor, sessao, velho, "nota", {"nota": "vi"}).status == 303
        r = servidor.request("GET", f"/painel?produto={produto}", headers=sessao).text
        assert "Nenhum detrator sem acompanhamento há 2 dias ou mais." in r
    finally:
        PRODUTO = antes


def test_anonymising_a_person_scrubs_their_data_from_the_notes(servidor, sessao, db):
    marca = uuid.uuid4().hex[:6]
    nome, email, fone = f"Zuleica {marca}", f"zu.{marca}@exemplo.com", f"21 9{marca[:4]}-0000"
    rid = responder(servidor, 2, nome=nome, email=email, telefone=fone, inquilino="TZ")
    outra = responder(servidor, 2, nome="Outra Pessoa", email="outra@exemplo.com", inquilino="TZ")
    texto = (f"Falei com {nome.upper()} ({email}) no {fone}; {nome}s não é ela. "
             f"Cliente Outra Pessoa citada.")
    assert enviar(servidor, sessao, rid, "nota", {"nota": texto}).status == 303
    assert enviar(servidor, sessao, outra, "nota", {"nota": f"{nome} ligou"}).status == 303
    with db.cursor() as cur:
        cur.execute(f"SELECT usuario_codigo FROM nps_{PRODUTO} WHERE id = %s", (rid,))
        codigo = cur.fetchone()[0]

    r = post(servidor, "/dados-pessoais/anonimizar", {"inquilino_codigo": "TZ", "usuario_codigo": codigo})
    assert r.status == 200 and r.json()["notas"] == 1, r.body

    a = get(servidor, f"/produtos/{PRODUTO}/respostas/{rid}/acompanhamento").json()
    assert a["notas"][0]["texto"] == (f"Falei com [dado removido] ([dado removido]) no [dado removido]; "
                                      f"{nome}s não é ela. Cliente Outra Pessoa citada."), \
        "every quotation goes, case aside; a longer word that holds the name stays"
    # Only the person's own answers' notes: a note elsewhere that names them is left as it is.
    b = get(servidor, f"/produtos/{PRODUTO}/respostas/{outra}/acompanhamento").json()
    assert b["notas"][0]["texto"] == f"{nome} ligou"


def acompanhamentos_do_inquilino(s, cookie, codigo):
    """The count line and the rows (link, state, score, owner, by) of the tenant page's list."""
    r = s.request("GET", f"/painel/inquilino?codigo={codigo}", headers={"Cookie": cookie})
    assert r.status == 200, r.body
    secao = r.text.split('id="acompanhamentos"')[1].split("</section>")[0]
    contagem = re.search(r'id="contagem-acompanhamentos">([^<]*)<', secao)
    linhas = re.findall(r'<tr><td>(?:<a href="([^"]+)">)?([^<]+)(?:</a>)?</td><td>[^<]*</td>'
                        r'<td><b>([^<]*)</b></td><td>([^<]*)</td><td>[^<]*</td><td>([^<]*)</td></tr>', secao)
    return contagem and contagem.group(1), linhas


def test_the_tenant_page_lists_exactly_its_follow_ups(servidor, sessao, dburl, db):
    global PRODUTO
    marca = uuid.uuid4().hex[:6]
    inq, outro = "TI" + marca, "TO" + marca
    primeiro = PRODUTO
    com_estado, so_nota = responder(servidor, 2, inquilino=inq), responder(servidor, 9, inquilino=inq)
    responder(servidor, 5, inquilino=inq)  # never followed up
    de_outro = responder(servidor, 1, inquilino=outro)
    assert enviar(servidor, sessao, com_estado, "estado",
                  {"estado": "em_contato", "responsavel": "Bia", "versao": "0"}).status == 303
    assert enviar(servidor, sessao, so_nota, "nota", {"nota": "elogiou"}).status == 303
    assert enviar(servidor, sessao, de_outro, "estado",
                  {"estado": "resolvida", "responsavel": "", "versao": "0"}).status == 303
    segundo = "inq2_" + marca
    PRODUTO = segundo
    try:
        em_outro_produto = responder(servidor, 3, inquilino=inq)
        assert enviar(servidor, sessao, em_outro_produto, "estado",
                      {"estado": "resolvida", "responsavel": "", "versao": "0"}).status == 303
    finally:
        PRODUTO = primeiro

    # Newest change first, across both products; the other tenant's is not there.
    contagem, linhas = acompanhamentos_do_inquilino(servidor, sessao["Cookie"], inq)
    assert contagem == "3 acompanhamentos."
    assert linhas == [
        (f"/painel/respostas/{segundo}/{em_outro_produto}", "resolvida", "3", "-", "administrador"),
        (f"/painel/respostas/{primeiro}/{so_nota}", "nova", "9", "-", "administrador"),
        (f"/painel/respostas/{primeiro}/{com_estado}", "em_contato", "2", "Bia", "administrador"),
    ]

    # A reader sees the same list without links to the answer's page, which refuses them.
    email, senha = f"leitor.{marca}@exemplo.com", "senha do leitor 1"
    assert criar_conta(dburl, email, "leitor", senha).returncode == 0
    leitor = f"uzo_nps_painel={cookie_de(entrar(servidor, email, senha))}"
    _, vistas = acompanhamentos_do_inquilino(servidor, leitor, inq)
    assert vistas == [("",) + l[1:] for l in linhas]
    r = servidor.request("GET", linhas[0][0], headers={"Cookie": leitor})
    assert r.status == 403


def test_the_tenant_page_shows_the_newest_follow_ups_and_how_many(servidor, sessao, db):
    codigo = "TB" + uuid.uuid4().hex[:6]
    responder(servidor, 4, inquilino=codigo)  # makes the table
    with db.cursor() as cur:
        cur.execute(
            f"WITH r AS (INSERT INTO nps_{PRODUTO} (inquilino_codigo, inquilino_nome, usuario_nome,"
            " status, respondido_em, nota, justificativa) SELECT %s, 'Muitos', 'U', 'respondido', now(),"
            " 1 + g %% 10, g::text FROM generate_series(1, 52) g RETURNING id, justificativa)"
            " INSERT INTO uzonps_acompanhamentos (tabela, registro_id, estado, atualizado_em, atualizado_por)"
            " SELECT %s, id, 'em_contato', now() - justificativa::int * interval '1 minute', 'x' FROM r",
            (codigo, f"nps_{PRODUTO}"))
    contagem, linhas = acompanhamentos_do_inquilino(servidor, sessao["Cookie"], codigo)
    assert contagem == "Os 50 mais recentes de 52 acompanhamentos."
    assert len(linhas) == 50
    # The fifty changed last (g 1 to 50), newest first.
    assert [int(l[2]) for l in linhas] == [1 + g % 10 for g in range(1, 51)]
