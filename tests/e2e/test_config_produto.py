"""Each product's survey settings (pause, recontact windows, sampling), set through the API
and the panel, decided by the database on every instance: three servers over one database, each
with its refusals' memory on, so that a change must reach every instance's next request."""
import json
import math
import re
import threading
import time
import urllib.request
import uuid

import psycopg2
import pytest

from api_v1 import TOKEN_BI, api_server
from conftest import create_database
from harness import free_port
from test_painel import login, token_de


@pytest.fixture(scope="module")
def trio():
    url = create_database("config")
    servers = []
    for _ in range(3):
        metricas = f"127.0.0.1:{free_port()}"
        servers.append(api_server(url, METRICS_ADDR=metricas))
        servers[-1].metricas = metricas
    conn = psycopg2.connect(url)
    conn.autocommit = True
    try:
        yield servers, conn
    finally:
        conn.close()
        for s in servers:
            s.stop()


def novo_produto():
    return "cfg_" + uuid.uuid4().hex[:8]


def pedido(s, produto, usuario, inquilino="T"):
    body = {"produto_nome": produto, "inquilino_codigo": inquilino, "inquilino_nome": "I",
            "usuario_codigo": usuario, "usuario_nome": "U"}
    r = s.request("POST", "/api/u-zo.nps/pedido", body=json.dumps(body),
                  headers={"Content-Type": "application/json"}, timeout=30)
    assert r.status == 200, r.text
    return r.json()


def motivo(s, produto, usuario):
    return pedido(s, produto, usuario).get("motivo", "pode_abrir")


def invalidacoes(s):
    texto = urllib.request.urlopen(f"http://{s.metricas}/metrics", timeout=10).read().decode()
    return int(float(re.search(r"^nps_recusas_memoria_invalidacoes_total (\S+)$", texto, re.M).group(1)))


def avisados(servers, antes, timeout=15):
    """Waits until every instance has heard a notice since `antes` (its counts then): each
    instance learns of a change of settings by the database's notice, in milliseconds, and
    until then decides by what it knew."""
    deadline = time.monotonic() + timeout
    for s, n in zip(servers, antes):
        while invalidacoes(s) <= n:
            assert time.monotonic() < deadline, "no notice heard"
            time.sleep(0.01)


def configurar(s, produto, token=TOKEN_BI, todos=None, **campos):
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = f"Bearer {token}"
    antes = [invalidacoes(x) for x in todos or []]
    r = s.request("PATCH", f"/api/v1/produtos/{produto}/configuracao", body=json.dumps(campos),
                  headers=headers)
    if r.status == 200 and todos:
        avisados(todos, antes)
    return r


def configuracao(s, produto):
    r = s.request("GET", f"/api/v1/produtos/{produto}/configuracao",
                  headers={"Authorization": f"Bearer {TOKEN_BI}"})
    assert r.status == 200, r.text
    return r.json()


def finalizar(s, produto, rid):
    r = s.request("PATCH", f"/api/u-zo.nps/{produto}/{rid}",
                  body=json.dumps({"nota": 9, "finalizar": True}),
                  headers={"Content-Type": "application/json"})
    assert r.status == 200, r.text


def da_memoria(s):
    return len([line for line in s.log_lines("http_request") if "memoria=true" in line])


def remembered(servers, produto, usuario, want):
    """Asks each instance twice: the database's answer, and then the same from its memory."""
    for s in servers:
        antes = da_memoria(s)
        assert [motivo(s, produto, usuario) for _ in range(2)] == [want, want]
        assert da_memoria(s) == antes + 1, s.stdout


def test_a_product_without_settings_has_the_defaults(trio):
    servers, _ = trio
    produto = novo_produto()
    assert configuracao(servers[0], produto) == {
        "produto": produto, "pausado": False, "janela_resposta_dias": 45, "janela_pedido_dias": 10,
        "amostra_percentual": 100, "escala": "1-10"}
    assert motivo(servers[0], produto, "u") == "pode_abrir"
    assert motivo(servers[1], produto, "u") == "pedido_em_aberto"


def test_pause_refuses_every_request_until_resumed_on_every_instance_and_keeps_the_data(trio):
    servers, db = trio
    produto = novo_produto()
    rid = pedido(servers[0], produto, "antigo")["id"]
    finalizar(servers[0], produto, rid)
    assert motivo(servers[0], produto, "aberto") == "pode_abrir"
    remembered(servers, produto, "aberto", "pedido_em_aberto")

    r = configurar(servers[0], produto, pausado=True, todos=servers)
    assert r.status == 200 and r.json()["pausado"] is True, r.text
    # Every instance, the one that made the change too, forgets on hearing of it.
    assert [motivo(s, produto, "aberto") for s in servers] == ["pausado"] * 3
    for usuario in ("antigo", "novo"):
        remembered(servers, produto, usuario, "pausado")
    with db.cursor() as cur:
        cur.execute(f"SELECT count(*), count(*) FILTER (WHERE status = 'respondido') FROM nps_{produto}")
        assert cur.fetchone() == (2, 1)

    assert configurar(servers[1], produto, pausado=False, todos=servers).status == 200
    assert motivo(servers[0], produto, "novo") == "pode_abrir"
    assert [motivo(s, produto, "novo") for s in servers[1:]] == ["pedido_em_aberto"] * 2
    assert motivo(servers[2], produto, "antigo") == "resposta_recente"


def test_an_instance_without_the_memory_reads_the_settings_on_every_decision(trio):
    servers, _ = trio
    url = servers[0].env["DATABASE_URL"]
    sem = api_server(url, DATABASE_URL_NOTIFICACOES="desligado")
    try:
        produto = novo_produto()
        assert motivo(sem, produto, "u") == "pode_abrir"
        # No notice to wait for: the next decision reads what was committed.
        assert configurar(servers[0], produto, pausado=True).status == 200
        assert [motivo(sem, produto, u) for u in ("u", "v")] == ["pausado"] * 2
        assert configurar(servers[0], produto, pausado=False, amostra_percentual=0).status == 200
        assert [motivo(sem, produto, u) for u in ("u", "v")] == ["pedido_em_aberto", "amostra"]
    finally:
        sem.stop()


def recuar(db, produto, usuario, coluna, horas):
    with db.cursor() as cur:
        cur.execute(f"UPDATE nps_{produto} SET {coluna} = now() - %s * interval '1 hour'"
                    " WHERE usuario_codigo = %s", (horas, usuario))


def test_windows_of_one_day_with_back_dated_rows(trio):
    servers, db = trio
    produto, outro = novo_produto(), novo_produto()
    for p in (produto, outro):
        for usuario in ("resp_23h", "resp_25h"):
            finalizar(servers[0], p, pedido(servers[0], p, usuario)["id"])
        for usuario in ("aberto_23h", "aberto_25h"):
            pedido(servers[0], p, usuario)
        recuar(db, p, "resp_23h", "respondido_em", 23)
        recuar(db, p, "resp_25h", "respondido_em", 25)
        recuar(db, p, "aberto_23h", "pedido_criado_em", 23)
        recuar(db, p, "aberto_25h", "pedido_criado_em", 25)
    # Remembered under the default windows on every instance first.
    remembered(servers, produto, "resp_25h", "resposta_recente")
    remembered(servers, produto, "aberto_25h", "pedido_em_aberto")

    r = configurar(servers[2], produto, janela_resposta_dias=1, janela_pedido_dias=1, todos=servers)
    assert r.status == 200, r.text
    assert r.json() == {"produto": produto, "pausado": False, "janela_resposta_dias": 1,
                        "janela_pedido_dias": 1, "amostra_percentual": 100, "escala": "1-10"}
    want = {"resp_23h": "resposta_recente", "resp_25h": "pode_abrir",
            "aberto_23h": "pedido_em_aberto", "aberto_25h": "pode_abrir"}
    for i, (usuario, m) in enumerate(want.items()):
        assert motivo(servers[i % 3], produto, usuario) == m, usuario
    # The other product keeps the defaults.
    assert {u: motivo(servers[1], outro, u) for u in want} == {
        "resp_23h": "resposta_recente", "resp_25h": "resposta_recente",
        "aberto_23h": "pedido_em_aberto", "aberto_25h": "pedido_em_aberto"}


def test_sampling_a_quarter_of_4000_users_gives_each_the_same_answer_on_three_instances(trio):
    servers, _ = trio
    produto = novo_produto()
    assert configurar(servers[0], produto, amostra_percentual=25, todos=servers).status == 200
    usuarios = [f"usuario-{i}" for i in range(4000)]
    respostas = {}

    def rodada(k):
        # Each thread asks its share, each user on every instance in turn, the first one first.
        for i in range(k, len(usuarios), 8):
            u = usuarios[i]
            respostas[u] = [motivo(servers[(i + j) % 3], produto, u) for j in range(3)]

    threads = [threading.Thread(target=rodada, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    perguntados = [u for u, r in respostas.items() if r[0] == "pode_abrir"]
    sigma = math.sqrt(4000 * 0.25 * 0.75)
    assert abs(len(perguntados) - 1000) <= 3 * sigma, len(perguntados)
    for u, r in respostas.items():
        assert r in (["pode_abrir", "pedido_em_aberto", "pedido_em_aberto"], ["amostra"] * 3), (u, r)
    # The draw depends on the product too: another product at 25 % asks other users.
    outro = novo_produto()
    assert configurar(servers[1], outro, amostra_percentual=25, todos=servers).status == 200
    fora = [u for u in usuarios[:400] if respostas[u] == ["amostra"] * 3]
    assert {motivo(servers[2], outro, u) for u in fora} == {"amostra", "pode_abrir"}

    # Refused by the sample, remembered like any refusal; a sample of 100 % asks them all.
    remembered(servers, produto, fora[0], "amostra")
    assert configurar(servers[2], produto, amostra_percentual=100, todos=servers).status == 200
    assert motivo(servers[0], produto, fora[0]) == "pode_abrir"
    for s in servers[1:]:
        assert motivo(s, produto, fora[0]) == "pedido_em_aberto"
    assert [motivo(servers[i % 3], produto, u) for i, u in enumerate(fora[1:30])] == ["pode_abrir"] * 29
    assert configurar(servers[2], produto, amostra_percentual=0, todos=servers).status == 200
    assert motivo(servers[0], produto, "nunca-visto") == "amostra"


@pytest.mark.parametrize("corpo,status,codigo", [
    ({"janela_resposta_dias": 0}, 400, "configuracao_invalida"),
    ({"janela_pedido_dias": 3651}, 400, "configuracao_invalida"),
    ({"amostra_percentual": 101}, 400, "configuracao_invalida"),
    ({"amostra_percentual": -1}, 400, "configuracao_invalida"),
    ({"amostra_percentual": 12.5}, 400, "json_invalido"),  # whole percentages only
    ({"pausado": "sim"}, 400, "json_invalido"),
    ([1], 400, "json_invalido"),
])
def test_api_refuses_bad_settings_and_keeps_the_old_ones(trio, corpo, status, codigo):
    servers, _ = trio
    produto = novo_produto()
    assert configurar(servers[0], produto, janela_pedido_dias=3).status == 200
    r = servers[0].request("PATCH", f"/api/v1/produtos/{produto}/configuracao", body=json.dumps(corpo),
                           headers={"Authorization": f"Bearer {TOKEN_BI}",
                                    "Content-Type": "application/json"})
    assert (r.status, r.json()["erro"]["codigo"]) == (status, codigo), r.text
    assert configuracao(servers[0], produto)["janela_pedido_dias"] == 3


def test_api_needs_a_token_and_a_product_name(trio):
    servers, _ = trio
    assert configurar(servers[0], novo_produto(), token=None, pausado=True).status == 401
    assert configurar(servers[0], novo_produto(), token="errado", pausado=True).status == 401
    r = configurar(servers[0], "%20", pausado=True)
    assert (r.status, r.json()["erro"]["codigo"]) == (404, "produto_invalido")


def form(s, produto, cookie, campos, extra=None):
    headers = {"Content-Type": "application/x-www-form-urlencoded", **cookie, **(extra or {})}
    body = "&".join(f"{k}={v}" for k, v in campos.items())
    return s.request("POST", f"/painel/produtos/{produto}", body=body, headers=headers)


def test_panel_page_shows_and_changes_the_settings(trio):
    servers, _ = trio
    s = servers[0]
    cookie = {"Cookie": f"uzo_nps_painel={token_de(login(s))}"}
    produto = novo_produto()
    assert motivo(s, produto, "u") == "pode_abrir"
    assert f'href="/painel/produtos/{produto}"' in s.request(
        "GET", f"/painel?produto={produto}", headers=cookie).text
    assert s.request("GET", f"/painel/produtos/{produto}").status == 302  # the panel's guard

    page = s.request("GET", f"/painel/produtos/{produto}", headers=cookie)
    assert page.status == 200 and page.header("Cache-Control") == "no-store"
    assert 'name="janela_resposta_dias" min="1" max="3650" required value="45"' in page.text
    assert 'id="pausado" name="pausado" value="1">' in page.text

    campos = {"pausado": "1", "janela_resposta_dias": "30", "janela_pedido_dias": "7",
              "amostra_percentual": "50"}
    antes = [invalidacoes(x) for x in servers]
    r = form(s, produto, cookie, campos)
    assert (r.status, r.header("Location")) == (303, f"/painel/produtos/{produto}?salvo=1")
    avisados(servers, antes)
    assert configuracao(servers[1], produto) == {
        "produto": produto, "pausado": True, "janela_resposta_dias": 30, "janela_pedido_dias": 7,
        "amostra_percentual": 50, "escala": "1-10"}
    assert motivo(servers[2], produto, "u") == "pausado"
    page = s.request("GET", f"/painel/produtos/{produto}?salvo=1", headers=cookie).text
    assert "Configurações salvas." in page and 'value="1" checked>' in page

    # An unchecked box resumes; a bad number changes nothing and says why.
    for ruim, texto in [({"janela_pedido_dias": "0"}, "janela_pedido_dias deve ser de 1 a 3650"),
                        ({"amostra_percentual": "1e2"}, "amostra_percentual deve ser um numero inteiro"),
                        ({"janela_resposta_dias": ""}, "janela_resposta_dias deve ser um numero inteiro")]:
        r = form(s, produto, cookie, {**campos, **ruim})
        assert r.status == 400 and texto in r.text, r.text
    # A post from another site is refused before the page sees it.
    r = form(s, produto, cookie, {k: v for k, v in campos.items() if k != "pausado"},
             {"Origin": "https://evil.example"})
    assert r.status == 403
    assert configuracao(s, produto)["pausado"] is True
    del campos["pausado"]
    assert form(s, produto, cookie, campos).status == 303
    assert configuracao(s, produto)["pausado"] is False
    assert s.request("GET", "/painel/produtos/%20", headers=cookie).status == 404
