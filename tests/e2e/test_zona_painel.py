"""One time zone for the whole panel, whatever the database's own TimeZone."""
import csv
import io
import re
import uuid
from datetime import datetime, timedelta
from zoneinfo import ZoneInfo

import psycopg2
import pytest

from conftest import create_database
from harness import Server
from test_analise import MESES
from test_painel import SENHA, login, token_de

SP = ZoneInfo("America/Sao_Paulo")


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
    ma, mb = a.strftime("%Y-%m"), b.strftime("%Y-%m")
    assert f"<tr><td>{ma}</td><td>0</td><td>0</td><td>1</td><td>1</td><td><b>100</b></td></tr>" in page
    assert f"<tr><td>{mb}</td><td>1</td><td>0</td><td>0</td><td>1</td><td><b>-100</b></td></tr>" in page
    assert fim_de_a.strftime("<td>%d/%m/%Y 22:30</td>") in page
    assert inicio_de_b.strftime("<td>%d/%m/%Y 00:30</td>") in page

    # The analysis page reads the rollup, kept in the same zone: the same month for each answer.
    analise = get(s, token, f"/painel/analise?produto={produto}&meses=3").text
    nome = lambda d: f"{MESES[d.month - 1]}/{d.year}"  # noqa: E731
    for mes, linha in ((nome(a), "0</td><td>0</td><td>1</td><td>1</td><td><b>100</b>"),
                       (nome(b), "1</td><td>0</td><td>0</td><td>1</td><td><b>-100</b>")):
        assert f"<tr><td>{mes}</td><td>{linha}</td></tr>" in analise, mes
        assert f"<tr><td>{mes}</td><td>1</td><td>1</td><td>100.0%</td></tr>" in analise, mes

    desde, ate = a.strftime("%Y-%m-%d"), fim_de_a.strftime("%Y-%m-%d")
    r = get(s, token, f"/painel/respostas.csv?produto={produto}&desde={desde}&ate={ate}")
    rows = list(csv.reader(io.StringIO(r.body[3:].decode(), newline="")))
    comentario = rows[0].index("justificativa")
    assert [(x[1], x[comentario]) for x in rows[1:]] == [(fim_de_a.isoformat(), "ultimo dia")]


def test_unknown_zone_stops_start_up():
    bad = Server(env={"DATABASE_URL": "postgres://x@127.0.0.1:1/x", "ZONA_PAINEL": "Marte/Olympus"})
    bad.start()
    assert bad.wait_exit() == 2
    assert "ZONA_PAINEL" in bad.stderr
