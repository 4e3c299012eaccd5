"""Simultaneous survey requests of one user open one survey, on one instance or on several."""
import json
import socket
import threading
import time
import uuid

import psycopg2
import pytest

from harness import Server

USERS = 10
REQUESTS_PER_USER = 50


@pytest.fixture(scope="module")
def instances(database_url):
    servers = [Server(env={"DATABASE_URL": database_url}).start() for _ in range(3)]
    for s in servers:
        s.wait_ready()
    yield servers
    for s in servers:
        s.stop()


def corpo(produto, usuario):
    return json.dumps({"produto_nome": produto, "inquilino_codigo": "T", "inquilino_nome": "Tenant",
                       "usuario_codigo": usuario, "usuario_nome": "User"})


def simultaneous(servers, produto, users):
    """Sends every user's requests at once, spread over the servers; gives the answers by user."""
    answers = {u: [] for u in users}
    lock = threading.Lock()
    jobs = [(u, servers[i % len(servers)]) for u in users for i in range(REQUESTS_PER_USER)]
    start = threading.Barrier(len(jobs))

    def send(user, server):
        start.wait()
        r = server.request("POST", "/api/u-zo.nps/pedido", body=corpo(produto, user),
                           headers={"Content-Type": "application/json"}, timeout=30)
        with lock:
            answers[user].append((r.status, r.json()))

    threads = [threading.Thread(target=send, args=job) for job in jobs]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return answers


def rows_by_user(db, produto):
    with db.cursor() as cur:
        cur.execute(f"SELECT usuario_codigo, count(*) FROM nps_{produto} GROUP BY 1")
        return dict(cur.fetchall())


@pytest.mark.parametrize("count", [1, 3], ids=["one-instance", "three-instances"])
def test_simultaneous_requests_of_a_new_user_open_one_survey(instances, db, count):
    produto = f"corrida_{count}_{uuid.uuid4().hex[:6]}"
    users = [f"u{i}" for i in range(USERS)]
    # The product's table exists first: its creation path is not what runs here.
    instances[0].request("POST", "/api/u-zo.nps/pedido", body=corpo(produto, "primeiro"))
    answers = simultaneous(instances[:count], produto, users)
    for user, got in answers.items():
        assert all(status == 200 for status, _ in got), got
        motivos = sorted(a.get("motivo", "pode_abrir") for _, a in got)
        assert motivos == ["pedido_em_aberto"] * (REQUESTS_PER_USER - 1) + ["pode_abrir"], (user, motivos)
    rows = rows_by_user(db, produto)
    assert {u: rows.get(u) for u in users} == {u: 1 for u in users}
    for s in instances[:count]:
        assert [l for l in s.log_lines() if "level=ERROR" in l] == []


def test_simultaneous_requests_after_an_answer_open_nothing(instances, db):
    produto = f"respondido_{uuid.uuid4().hex[:6]}"
    users = [f"u{i}" for i in range(USERS)]
    for user in users:
        r = instances[0].request("POST", "/api/u-zo.nps/pedido", body=corpo(produto, user))
        record = r.json()["id"]
        done = instances[0].request("PATCH", f"/api/u-zo.nps/{produto}/{record}",
                                    body=json.dumps({"nota": 9, "finalizar": True}),
                                    headers={"Content-Type": "application/json"})
        assert done.status == 200, done.text
    answers = simultaneous(instances, produto, users)
    for user, got in answers.items():
        assert [a for _, a in got] == [{"pode_abrir": False, "motivo": "resposta_recente"}] * REQUESTS_PER_USER
    assert rows_by_user(db, produto) == {u: 1 for u in users}


def test_a_client_that_hangs_up_while_waiting_its_turn_is_no_server_error(instances, db):
    produto = f"desistiu_{uuid.uuid4().hex[:6]}"
    server = instances[0]
    server.request("POST", "/api/u-zo.nps/pedido", body=corpo(produto, "primeiro"))
    # Another session holds this user's turn, as a simultaneous request on another instance would.
    holder = psycopg2.connect(db.dsn)
    with holder.cursor() as cur:
        cur.execute("SELECT pg_advisory_xact_lock(hashtextextended(%s, 0))",
                    (f"nps_{produto}|1|Tu",))
        sock = socket.create_connection(("127.0.0.1", server.port))
        body = corpo(produto, "u").encode()
        sock.sendall(b"POST /api/u-zo.nps/pedido HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                     b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
        time.sleep(0.5)
        sock.close()
        deadline = time.time() + 10
        while time.time() < deadline and not server.log_lines("requisicao cancelada pelo cliente"):
            time.sleep(0.05)
    holder.rollback()
    holder.close()
    cancelled = server.log_lines("requisicao cancelada pelo cliente")
    assert len(cancelled) == 1 and "level=INFO" in cancelled[0], cancelled
    assert [l for l in server.log_lines() if "level=ERROR" in l] == []
    assert rows_by_user(db, produto) == {"primeiro": 1}


def hang_up_after_sending(server, body):
    """Sends a survey request and closes the connection at once, without reading the answer."""
    sock = socket.create_connection(("127.0.0.1", server.port))
    sock.sendall(b"POST /api/u-zo.nps/pedido HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                 b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
    sock.close()


def turns_held(db, produto, users):
    """A session holding these users' turns, as their simultaneous requests elsewhere would."""
    holder = psycopg2.connect(db.dsn)
    with holder.cursor() as cur:
        for user in users:
            cur.execute("SELECT pg_advisory_xact_lock(hashtextextended(%s, 0))",
                        (f"nps_{produto}|1|T{user}",))
    return holder


def wait_until_cancelled(server, count):
    """Waits until the server has logged `count` hang-ups (a connection it dropped before its
    handler ran logs none, so this is a bound)."""
    deadline = time.time() + 3
    while time.time() < deadline and len(server.log_lines("pedido cancelado pelo cliente")) < count:
        time.sleep(0.05)


# A decision whose client is gone before it commits is rolled back: in 40-way races where half
# the clients hang up right after sending, the one survey opened goes to a client that got the
# answer, and hang-ups open none. The users' turns are held meanwhile, so that every hang-up
# comes before its decision; a hang-up the server learns of only after the commit (README)
# still opens one.
def test_a_survey_decided_for_a_client_that_hung_up_is_rolled_back(instances, db):
    server = instances[0]
    produto = f"sumiu_{uuid.uuid4().hex[:6]}"
    server.request("POST", "/api/u-zo.nps/pedido", body=corpo(produto, "primeiro"))
    cancelados = len(server.log_lines("pedido cancelado pelo cliente"))
    for rodada in range(5):
        user = f"r{rodada}"
        body = corpo(produto, user).encode()
        answers = []

        def answering():
            r = server.request("POST", "/api/u-zo.nps/pedido", body=body,
                               headers={"Content-Type": "application/json"}, timeout=30)
            answers.append(r.json())

        holder = turns_held(db, produto, [user])
        hanging = [threading.Thread(target=hang_up_after_sending, args=(server, body)) for _ in range(20)]
        waiting = [threading.Thread(target=answering) for _ in range(20)]
        for t in hanging + waiting:
            t.start()
        for t in hanging:
            t.join()
        cancelados += 20
        wait_until_cancelled(server, cancelados)
        holder.rollback()
        holder.close()
        for t in waiting:
            t.join()
        with db.cursor() as cur:
            cur.execute(f"SELECT id::text FROM nps_{produto} WHERE usuario_codigo = %s", (user,))
            rows = [r[0] for r in cur.fetchall()]
        abertos = [a["id"] for a in answers if a.get("pode_abrir")]
        assert rows == abertos and len(rows) == 1, (rodada, rows, answers)

    rajada = f"rajada_{uuid.uuid4().hex[:6]}"
    server.request("POST", "/api/u-zo.nps/pedido", body=corpo(rajada, "primeiro"))
    for vez in range(10):
        users = [f"b{vez}_{i}" for i in range(40)]
        holder = turns_held(db, rajada, users)
        threads = [threading.Thread(target=hang_up_after_sending, args=(server, corpo(rajada, u).encode()))
                   for u in users]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        cancelados += 40
        wait_until_cancelled(server, cancelados)
        holder.rollback()
        holder.close()
    assert rows_by_user(db, rajada) == {"primeiro": 1}
    assert [l for l in server.log_lines() if "level=ERROR" in l] == []
