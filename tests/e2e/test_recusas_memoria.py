"""Refusals answered from each instance's memory: the answer is the database's, on three
instances over PgBouncer with a direct listening session each, through answers on another
instance, changes by hand, lost listeners and a PostgreSQL restart."""
import json
import os
import subprocess
import threading
import time
import uuid

import psycopg2
import pytest

from conftest import create_database
from deployment import PgBouncer
from harness import Server
from test_resilience import PG, own_cluster, pg  # noqa: F401 (own_cluster is a fixture)



def corpo(produto, usuario):
    return json.dumps({"produto_nome": produto, "inquilino_codigo": "T", "inquilino_nome": "I",
                       "usuario_codigo": usuario, "usuario_nome": "U"})


def post(s, produto, usuario):
    r = s.request("POST", "/api/u-zo.nps/pedido", body=corpo(produto, usuario),
                  headers={"Content-Type": "application/json"}, timeout=30)
    assert r.status == 200, r.text
    return r.json()


def motivo(s, produto, usuario):
    return post(s, produto, usuario).get("motivo", "pode_abrir")


def finalizar(s, produto, rid):
    r = s.request("PATCH", f"/api/u-zo.nps/{produto}/{rid}",
                  body=json.dumps({"nota": 9, "finalizar": True}),
                  headers={"Content-Type": "application/json"})
    assert r.status == 200, r.text


def da_memoria(s):
    return len([l for l in s.log_lines("http_request") if "memoria=true" in l])


def eventually(fn, want, timeout=15):
    """Polls fn until it gives `want` (no claim on how soon); gives the last value."""
    deadline = time.monotonic() + timeout
    got = fn()
    while got != want and time.monotonic() < deadline:
        time.sleep(0.02)
        got = fn()
    return got


def first_answer(s, produto, usuario, timeout=15):
    """The first answer that is not "erro" (which records nothing)."""
    deadline = time.monotonic() + timeout
    got = motivo(s, produto, usuario)
    while got == "erro" and time.monotonic() < deadline:
        time.sleep(0.05)
        got = motivo(s, produto, usuario)
    return got


def answered(s, produto, usuario):
    """A user whose survey was answered, refused on `s` once from the database and then from
    its memory."""
    rid = post(s, produto, usuario)["id"]
    finalizar(s, produto, rid)
    antes = da_memoria(s)
    assert motivo(s, produto, usuario) == "resposta_recente"
    assert motivo(s, produto, usuario) == "resposta_recente"
    assert da_memoria(s) == antes + 1


def sql(url, statement, *args):
    conn = psycopg2.connect(url)
    conn.autocommit = True
    try:
        with conn.cursor() as cur:
            cur.execute(statement, args or None)
            return cur.fetchall() if cur.description else None
    finally:
        conn.close()


@pytest.fixture(scope="module")
def trio():
    pg_dir = os.environ.get("NPS_PG_DIR")
    if not pg_dir:
        pytest.skip("NPS_PG_DIR is not set (run through scripts/test)")
    url = create_database("recusas")
    name = url.split("/")[3].split("?")[0]
    bouncer = PgBouncer(pg_dir, pool_size=4).start()
    servers = [Server(env={"DATABASE_URL": bouncer.url(name), "DATABASE_URL_NOTIFICACOES": url})
               for _ in range(3)]
    try:
        for s in servers:
            s.start()
        for s in servers:
            s.wait_ready()
        yield servers, url, bouncer.url(name)
    finally:
        for s in servers:
            s.stop()
        bouncer.stop()


def test_the_memory_is_on_only_where_a_direct_session_listens(trio):
    servers, url, through_bouncer = trio
    for s in servers:
        assert [l for l in s.log_lines("memoria_recusas")
                if "estado=ligada" in l and "endereco=DATABASE_URL_NOTIFICACOES" in l], s.stdout
    direct = Server(env={"DATABASE_URL": url}).start().wait_ready()
    pooled = Server(env={"DATABASE_URL": through_bouncer}).start().wait_ready()
    try:
        assert "estado=ligada endereco=DATABASE_URL " in direct.log_lines("memoria_recusas")[0] + " "
        line = pooled.log_lines("memoria_recusas")
        assert len(line) == 1 and "level=INFO" in line[0] and "estado=desligada" in line[0], line
        assert "DATABASE_URL_NOTIFICACOES" in line[0]
        # Off, every request goes to the database, as it always did.
        produto = f"desligada_{uuid.uuid4().hex[:6]}"
        assert [motivo(pooled, produto, "u") for _ in range(4)] == \
            ["pode_abrir"] + ["pedido_em_aberto"] * 3
        assert da_memoria(pooled) == 0
    finally:
        direct.stop()
        pooled.stop()


def test_an_answer_finished_on_another_instance_ends_the_refusal(trio):
    (a, b, _), _, _ = trio
    produto = f"outra_{uuid.uuid4().hex[:6]}"
    rid = post(a, produto, "u")["id"]
    antes = da_memoria(a)
    assert [motivo(a, produto, "u") for _ in range(3)] == ["pedido_em_aberto"] * 3
    assert da_memoria(a) == antes + 2
    finalizar(b, produto, rid)
    assert eventually(lambda: motivo(a, produto, "u"), "resposta_recente") == "resposta_recente"
    # Bad input is still refused before the memory is looked at.
    bad = a.request("POST", "/api/u-zo.nps/pedido", body=corpo(produto, "u")[:-1])
    assert bad.status == 400 and bad.json() == {"error": "json_invalido"}


@pytest.mark.parametrize("change", [
    "UPDATE {t} SET valida = false WHERE usuario_codigo = 'u'",
    "DELETE FROM {t} WHERE usuario_codigo = 'u'",
    "TRUNCATE {t}",
], ids=["valida-false", "delete", "truncate"])
def test_a_change_by_hand_to_the_row_that_refused_opens_a_new_survey(trio, change):
    (a, _, _), url, _ = trio
    produto = f"manual_{uuid.uuid4().hex[:6]}"
    answered(a, produto, "u")
    sql(url, change.format(t=f"nps_{produto}"))
    assert eventually(lambda: motivo(a, produto, "u"), "pode_abrir") == "pode_abrir"


def test_anonymisation_keeps_the_refusal(trio):
    (a, _, _), url, _ = trio
    produto = f"anon_{uuid.uuid4().hex[:6]}"
    answered(a, produto, "u")
    sql(url, f"UPDATE nps_{produto} SET usuario_nome = 'anonimizado', usuario_email = NULL,"
             " usuario_telefone = NULL, ip_real = NULL, user_agent = NULL")
    time.sleep(0.3)
    antes = da_memoria(a)
    assert motivo(a, produto, "u") == "resposta_recente"
    assert da_memoria(a) == antes + 1


def race(servers, produto, usuario, n=40):
    answers, lock = [], threading.Lock()
    start = threading.Barrier(n)

    def send(s):
        start.wait()
        got = motivo(s, produto, usuario)
        with lock:
            answers.append(got)

    threads = [threading.Thread(target=send, args=(servers[i % len(servers)],)) for i in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return sorted(answers)


def test_forty_simultaneous_requests_across_three_instances_open_one_survey(trio):
    servers, url, _ = trio
    produto = f"corrida_{uuid.uuid4().hex[:6]}"
    post(servers[0], produto, "primeiro")  # the table exists first
    assert race(servers, produto, "u") == ["pedido_em_aberto"] * 39 + ["pode_abrir"]
    antes = sum(da_memoria(s) for s in servers)
    assert race(servers, produto, "u") == ["pedido_em_aberto"] * 40
    assert sum(da_memoria(s) for s in servers) > antes
    assert sql(url, f"SELECT count(*) FROM nps_{produto} WHERE usuario_codigo = 'u'") == [(1,)]


def test_a_lost_listener_forgets_every_refusal(trio):
    servers, url, _ = trio
    produto = f"perdida_{uuid.uuid4().hex[:6]}"
    users = [f"u{i}" for i in range(8)]
    for u in users:
        answered(servers[0], produto, u)
        for s in servers[1:]:
            assert [motivo(s, produto, u) for _ in range(2)] == ["resposta_recente"] * 2
    killed = sql(url, "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
                      " WHERE datname = current_database() AND pid <> pg_backend_pid()"
                      " AND (query LIKE 'LISTEN %' OR query LIKE 'SELECT pg_notify(%')")
    assert killed[0][0] == 3
    # Sent while the listeners are away: their notices are lost.
    sql(url, f"UPDATE nps_{produto} SET valida = false")
    # What the database says now: nobody has a valid answer, so every user's first request
    # opens a survey, wherever it goes, and none is refused for a recent answer.
    for u in users:
        got = [motivo(s, produto, u) for s in servers]
        assert got == ["pode_abrir", "pedido_em_aberto", "pedido_em_aberto"], (u, got)
    for s in servers:
        warn = s.log_lines("memoria_recusas_escuta_perdida")
        assert warn and "level=WARN" in warn[0], s.stdout
        assert eventually(lambda: bool(s.log_lines("memoria_recusas_escutando")), True)
    assert all("level=ERROR" not in l for s in servers for l in s.log_lines())


def test_a_postgresql_restart_under_load_gives_no_answer_the_database_would_not(own_cluster):
    url = f"postgresql:///postgres?host={own_cluster}&user=postgres"
    servers = [Server(env={"DATABASE_URL": url}).start().wait_ready() for _ in range(2)]
    produto = f"reinicio_{uuid.uuid4().hex[:6]}"
    users = [f"u{i}" for i in range(6)]
    try:
        for u in users:
            answered(servers[0], produto, u)
            assert motivo(servers[1], produto, u) == "resposta_recente"
        stop = threading.Event()
        seen = []

        def load(s):
            while not stop.is_set():
                for u in users:
                    seen.append(motivo(s, produto, u))

        threads = [threading.Thread(target=load, args=(s,)) for s in servers]
        for t in threads:
            t.start()
        time.sleep(0.3)
        subprocess.run(["bash", "-c", f'source "{PG}" && pg_as_owner "$(pg_bin pg_ctl)"'
                        ' -D "$1/data" -m fast -w stop', "_", str(own_cluster)],
                       check=True, stdout=subprocess.DEVNULL)
        time.sleep(0.5)
        pg("pg_start", own_cluster, "throwaway")
        stop.set()
        for t in threads:
            t.join()
        assert set(seen) <= {"resposta_recente", "erro"}, set(seen)
        # At once, while the listeners are still reconnecting: nobody hears of it.
        sql(url, f"UPDATE nps_{produto} SET valida = false")
        # The direct check: no user has a valid answer any more, so no instance may refuse
        # one for it. Only "erro" (a pool still reconnecting) is asked again.
        for u in users:
            got = [first_answer(s, produto, u) for s in servers]
            assert got == ["pode_abrir", "pedido_em_aberto"], (u, got)
    finally:
        for s in servers:
            s.stop()
