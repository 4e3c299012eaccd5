"""The retention job: what it anonymises and what it keeps, one instance at a time, and a
pass that a kill -9 or a database restart interrupts finishes on the next one."""
import signal
import time
import uuid

import psycopg2
import pytest

from api_v1 import api_server, get
from harness import Server
from test_painel import login, token_de
from test_resilience import own_cluster, restart  # noqa: F401 (fixture)

PESSOAL = ("usuario_nome <> 'anonimizado' OR usuario_email IS NOT NULL OR usuario_telefone IS NOT NULL"
           " OR ip_real IS NOT NULL OR user_agent IS NOT NULL")


def novo_produto(server):
    nome = "ret_" + uuid.uuid4().hex[:8]
    cookie = {"Cookie": f"uzo_nps_painel={token_de(login(server))}"}
    assert server.request("GET", f"/painel/analise?produto={nome}", headers=cookie).status == 200
    return nome


def semear(db, nome, n, dias, status="respondido"):
    """n rows whose last activity is `dias` days ago, every personal column filled."""
    respondido = "now() - %s * interval '1 day'" if status == "respondido" else "NULL"
    with db.cursor() as cur:
        cur.execute(
            f"INSERT INTO nps_{nome} (inquilino_codigo, inquilino_nome, usuario_codigo, usuario_nome,"
            " usuario_email, usuario_telefone, status, pedido_criado_em, respondido_em, nota, justificativa,"
            " user_agent, ip_real) SELECT 'T' || (g %% 7), 'E', 'u' || g, 'Pessoa ' || g, 'p' || g || '@x.com',"
            f" '11 ' || g, %s, now() - %s * interval '1 day' - interval '1 hour', {respondido},"
            " CASE WHEN %s = 'respondido' THEN 1 + g %% 10 END, 'c' || g, 'UA', '192.0.2.' || (g %% 250)"
            " FROM generate_series(1, %s) g",
            (status, dias, *((dias,) if status == "respondido" else ()), status, n))


def contar(db, nome, onde):
    with db.cursor() as cur:
        cur.execute(f"SELECT count(*) FROM nps_{nome} WHERE {onde}")
        return cur.fetchone()[0]


def esperar(cond, segundos=60):
    fim = time.monotonic() + segundos
    while time.monotonic() < fim:
        if cond():
            return True
        time.sleep(0.1)
    return False


def test_old_records_are_anonymised_and_the_numbers_stay(database_url, db):
    s = api_server(database_url)
    try:
        nome = novo_produto(s)
        semear(db, nome, 30, 40)                       # old answers
        semear(db, nome, 20, 5)                        # recent answers
        semear(db, nome, 10, 40, status="pedido")      # old unanswered requests
        semear(db, nome, 5, 5, status="pedido")        # recent ones
        with db.cursor() as cur:                       # asked long ago, answered lately: kept
            cur.execute(f"UPDATE nps_{nome} SET pedido_criado_em = now() - interval '90 days'"
                        " WHERE respondido_em > now() - interval '6 days'")
        antes = (get(s, f"/produtos/{nome}/nps-mensal").json(),
                 get(s, f"/produtos/{nome}/nps-mensal?inquilino=T1").json(),
                 get(s, f"/produtos/{nome}/inquilinos").json())
    finally:
        s.stop()

    s = api_server(database_url, RETENCAO_DIAS="30", RETENCAO_INTERVALO="1")
    try:
        assert esperar(lambda: s.log_lines("retencao_concluida")), s.stdout
        assert contar(db, nome, PESSOAL) == 25
        assert contar(db, nome, f"({PESSOAL}) AND coalesce(respondido_em, pedido_criado_em)"
                                " < now() - interval '30 days'") == 0
        # Comments, codes, scores and times stay.
        assert contar(db, nome, "justificativa IS NULL OR usuario_codigo IS NULL") == 0
        depois = (get(s, f"/produtos/{nome}/nps-mensal").json(),
                  get(s, f"/produtos/{nome}/nps-mensal?inquilino=T1").json(),
                  get(s, f"/produtos/{nome}/inquilinos").json())
        assert depois == antes
        assert "registros=40" in s.log_lines("retencao_concluida")[0]
    finally:
        s.stop()


def test_without_the_setting_nothing_changes(database_url, db, server):
    nome = novo_produto(server)
    semear(db, nome, 10, 4000)
    time.sleep(1.5)
    assert contar(db, nome, PESSOAL) == 10 and not server.log_lines("retencao_concluida")


@pytest.mark.parametrize("valor", ["0", "-5", "abc", "36501", "99999999999999999999"])
def test_a_bad_setting_refuses_to_start(database_url, valor):
    s = Server(env={"DATABASE_URL": database_url, "RETENCAO_DIAS": valor}).start()
    assert s.wait_exit() == 2 and "RETENCAO_DIAS" in s.stderr


def travas(db):
    with db.cursor() as cur:
        cur.execute("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted"
                    " AND classid = 7291 AND objid = 1 AND objsubid = 2")
        return cur.fetchone()[0]


def test_one_instance_at_a_time_and_a_killed_pass_finishes_later(database_url, db):
    s = api_server(database_url)
    nome = novo_produto(s)
    s.stop()
    semear(db, nome, 60000, 100)
    antes = contar(db, nome, "nota IS NOT NULL")
    env = {"RETENCAO_DIAS": "30", "RETENCAO_INTERVALO": "1"}
    a, b = api_server(database_url, **env), api_server(database_url, **env)
    try:
        assert esperar(lambda: contar(db, nome, f"NOT ({PESSOAL})") > 2000)
        assert travas(db) == 1
    finally:
        for s in (a, b):
            s.proc.send_signal(signal.SIGKILL)
            s.proc.wait()
    parcial = contar(db, nome, PESSOAL)
    assert 0 < parcial < 60000
    c = api_server(database_url, **env)
    try:
        assert esperar(lambda: contar(db, nome, PESSOAL) == 0, 120)
    finally:
        c.stop()
    assert contar(db, nome, "nota IS NOT NULL AND justificativa IS NOT NULL") == antes


def test_a_database_restart_mid_pass_is_survived(own_cluster):  # noqa: F811
    url = f"postgresql:///postgres?host={own_cluster}&user=postgres"
    s = api_server(url, RETENCAO_DIAS="30", RETENCAO_INTERVALO="1")
    db = psycopg2.connect(url)
    db.autocommit = True
    try:
        nome = novo_produto(s)
        semear(db, nome, 60000, 100)
        assert esperar(lambda: contar(db, nome, f"NOT ({PESSOAL})") > 2000)
        db.close()
        restart("fast")(own_cluster, url)
        db = psycopg2.connect(url)
        db.autocommit = True
        assert esperar(lambda: contar(db, nome, PESSOAL) == 0, 120), s.stdout[-2000:]
        assert s.log_lines("erro na retencao") or s.log_lines("retencao_concluida")
    finally:
        db.close()
        s.stop()
