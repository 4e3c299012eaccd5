"""One time zone for the whole panel, whatever the database's own TimeZone."""
import csv
import io
import re
import time
import uuid
from datetime import datetime, timedelta
from zoneinfo import ZoneInfo

import psycopg2
import pytest

from api_v1 import api_server, get as api_get, post as api_post
from conftest import create_database
from harness import Server, free_port
from test_analise import MESES
from test_painel import SENHA, login, token_de
from test_webhooks import SEGREDO, answer, config_file

SP = ZoneInfo("America/Sao_Paulo")
TOKYO = ZoneInfo("Asia/Tokyo")


def _meses():
    """The month two before the current one in São Paulo, and the one after it."""
    hoje = datetime.now(SP)
    a = (hoje.replace(day=1) - timedelta(days=40)).replace(day=1)
    b = (a + timedelta(days=32)).replace(day=1)
    return a, b


@pytest.fixture(scope="module", params=["UTC", "Asia/Tokyo"])
def painel_em(request):
    url = create_database("zona")
    conn = psycopg2.connect(url)
    conn.autocommit = True
    with conn.cursor() as cur:
        cur.execute("SELECT current_database()")
        cur.execute(f"ALTER DATABASE {cur.fetchone()[0]} SET TimeZone = %s", (request.param,))
    s = Server(env={"DATABASE_URL": url, "SENHA_PAINEL": SENHA}).start().wait_ready()
    token = token_de(login(s))
    yield s, conn, token
    s.stop()
    conn.close()


def get(s, token, path):
    return s.request("GET", path, headers={"Cookie": f"uzo_nps_painel={token}"}, timeout=60)


def test_months_dates_analysis_and_export_agree(painel_em):
    s, conn, token = painel_em
    produto = "zona_" + uuid.uuid4().hex[:8]
    assert get(s, token, f"/painel/analise?produto={produto}").status == 200  # table and rollup
    a, b = _meses()
    fim_de_a = (b - timedelta(days=1)).replace(hour=22, minute=30, second=0, microsecond=0)  # 01:30 UTC on b's first day
    inicio_de_b = b.replace(hour=0, minute=30, second=0, microsecond=0)
    with conn.cursor() as cur:
        for quando, nota, texto in ((fim_de_a, 10, "ultimo dia"), (inicio_de_b, 1, "primeiro dia")):
            cur.execute(
                f"INSERT INTO nps_{produto} (inquilino_codigo, inquilino_nome, usuario_nome, status,"
                " pedido_criado_em, respondido_em, nota, justificativa)"
                " VALUES ('t', 'T', 'U', 'respondido', %s, %s, %s, %s)",
                (quando, quando, nota, texto))

    page = get(s, token, f"/painel?produto={produto}").text
    nome = lambda d: f"{MESES[d.month - 1]}/{d.year}"  # noqa: E731
    ma, mb = nome(a), nome(b)
    assert f"<tr><td>{ma}</td><td>0</td><td>0</td><td>1</td><td>1</td><td><b>100</b></td></tr>" in page
    assert f"<tr><td>{mb}</td><td>1</td><td>0</td><td>0</td><td>1</td><td><b>-100</b></td></tr>" in page
    assert fim_de_a.strftime("<td>%d/%m/%Y 22:30</td>") in page
    assert inicio_de_b.strftime("<td>%d/%m/%Y 00:30</td>") in page

    # The analysis page reads the rollup, kept in the same zone: the same month for each answer.
    analise = get(s, token, f"/painel/analise?produto={produto}&meses=3").text
    for mes, linha in ((nome(a), "0</td><td>0</td><td>1</td><td>1</td><td><b>100</b>"),
                       (nome(b), "1</td><td>0</td><td>0</td><td>1</td><td><b>-100</b>")):
        assert f"<tr><td>{mes}</td><td>{linha}</td></tr>" in analise, mes
        assert f"<tr><td>{mes}</td><td>1</td><td>1</td><td>100.0%</td></tr>" in analise, mes

    desde, ate = a.strftime("%Y-%m-%d"), fim_de_a.strftime("%Y-%m-%d")
    r = get(s, token, f"/painel/respostas.csv?produto={produto}&desde={desde}&ate={ate}")
    rows = list(csv.reader(io.StringIO(r.body[3:].decode(), newline="")))
    comentario = rows[0].index("justificativa")
    assert [(x[1], x[comentario]) for x in rows[1:]] == [(fim_de_a.isoformat(), "ultimo dia")]


# Answers around Tokyo's midnights: in São Paulo and in UTC all four fall on other days.
EM_TOKYO = {"antes": datetime(2025, 3, 5, 23, 59, 59, tzinfo=TOKYO),
            "inicio": datetime(2025, 3, 6, 0, 0, 0, tzinfo=TOKYO),
            "fim": datetime(2025, 3, 6, 23, 59, 59, tzinfo=TOKYO),
            "depois": datetime(2025, 3, 7, 0, 0, 0, tzinfo=TOKYO)}


@pytest.fixture(scope="module")
def em_tokyo():
    """A server with ZONA_PAINEL=Asia/Tokyo on a database whose own TimeZone is UTC, with the
    answers of EM_TOKYO and one webhook delivery that keeps failing."""
    url = create_database("tokyo")
    conn = psycopg2.connect(url)
    conn.autocommit = True
    with conn.cursor() as cur:
        cur.execute("SELECT current_database()")
        cur.execute(f"ALTER DATABASE {cur.fetchone()[0]} SET TimeZone = 'UTC'")
    fechado = {"nome": "fechado", "url": f"http://127.0.0.1:{free_port()}/x", "segredo": SEGREDO,
               "http_loopback": True, "tempo_limite_s": 2}
    s = api_server(url, ZONA_PAINEL="Asia/Tokyo", SENHA_PAINEL=SENHA,
                   WEBHOOKS_ARQUIVO=config_file([fechado]))
    cookie = {"Cookie": f"uzo_nps_painel={token_de(login(s))}"}
    produto = "tokyo_" + uuid.uuid4().hex[:8]
    assert s.request("GET", f"/painel/analise?produto={produto}", headers=cookie).status == 200
    with conn.cursor() as cur:
        for texto, quando in EM_TOKYO.items():
            cur.execute(
                f"INSERT INTO nps_{produto} (inquilino_codigo, inquilino_nome, usuario_codigo,"
                " usuario_nome, status, pedido_criado_em, respondido_em, nota, justificativa)"
                " VALUES ('t', 'T', 'pessoa', 'U', 'respondido', %s, %s, 9, %s)",
                (quando - timedelta(minutes=1), quando, texto))
    yield s, conn, cookie, produto
    s.stop()
    conn.close()


def rfc3339(d):
    return d.astimezone(TOKYO).replace(microsecond=0).isoformat()


@pytest.mark.parametrize("query,want", [
    ("desde=2025-03-06&ate=2025-03-06", {"inicio", "fim"}),
    ("desde=2025-03-05&ate=2025-03-05", {"antes"}),
    ("desde=2025-03-07&ate=2025-03-31", {"depois"}),
    ("ate=2025-03-05", {"antes"}),
])
def test_api_and_csv_days_are_the_zones(em_tokyo, query, want):
    s, _, cookie, produto = em_tokyo
    r = api_get(s, f"/produtos/{produto}/respostas?{query}")
    assert r.status == 200, r.body
    got = {a["justificativa"]: (a["pedido_criado_em"], a["respondido_em"]) for a in r.json()["respostas"]}
    assert got == {t: (rfc3339(EM_TOKYO[t] - timedelta(minutes=1)), rfc3339(EM_TOKYO[t])) for t in want}

    csv_ = s.request("GET", f"/painel/respostas.csv?produto={produto}&{query}", headers=cookie)
    rows = list(csv.reader(io.StringIO(csv_.body[3:].decode(), newline="")))
    comentario = rows[0].index("justificativa")
    assert {(x[1], x[comentario]) for x in rows[1:]} == {(rfc3339(EM_TOKYO[t]), t) for t in want}


def test_export_panel_and_webhook_page_show_the_zones_times(em_tokyo):
    s, conn, cookie, produto = em_tokyo
    r = api_post(s, "/dados-pessoais/exportar", {"inquilino_codigo": "t", "usuario_codigo": "pessoa"})
    assert r.status == 200, r.body
    registros = {x["justificativa"]: x for x in r.json()["registros"]}
    assert set(registros) == set(EM_TOKYO)
    for texto, quando in EM_TOKYO.items():
        x = registros[texto]
        assert (x["pedido_criado_em"], x["respondido_em"]) == (
            rfc3339(quando - timedelta(minutes=1)), rfc3339(quando))
        assert x["atualizado_em"].endswith("+09:00")

    page = s.request("GET", f"/painel?produto={produto}", headers=cookie).text
    assert "<td>06/03/2025 00:00</td>" in page and "<td>05/03/2025 23:59</td>" in page

    answer(s, 3, produto="Tokyo Webhook")
    with conn.cursor() as cur:
        for _ in range(100):
            cur.execute("SELECT v.criado_em, e.ultima_tentativa_em FROM uzonps_webhook_entregas e"
                        " JOIN uzonps_webhook_eventos v ON v.id = e.evento_id")
            linha = cur.fetchone()
            if linha and linha[1]:
                break
            time.sleep(0.1)
    assert linha and linha[1], "the delivery was never tried"
    html = s.request("GET", "/painel/webhooks", headers=cookie).text
    assert "Horários no fuso Asia/Tokyo." in html
    assert f"<td>{rfc3339(linha[0])}</td>" in html
    horas = re.findall(r"<td>\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)</td>", html)
    assert len(horas) >= 3 and set(horas) == {"+09:00"}, horas


@pytest.mark.parametrize("env", [
    {"ZONA_PAINEL": "Marte/Olympus"},
    # Only the default zone has a stand-in when the system has no time-zone database.
    {"ZONA_PAINEL": "Asia/Tokyo", "TZDIR": "/nonexistent-zoneinfo"},
])
def test_unknown_zone_stops_start_up(env):
    bad = Server(env={"DATABASE_URL": "postgres://x@127.0.0.1:1/x", **env})
    bad.start()
    assert bad.wait_exit() == 2
    assert "ZONA_PAINEL" in bad.stderr
