"""The server keeps answering while PostgreSQL is away and recovers when it is back, and
concurrent first use of a product or a long read on its table does not block requests.

The fault tests run a steady load of survey requests and answers against a cluster of their
own while it restarts, loses its backends or is frozen, and then check what the clients were
told against what the database holds."""
import json
import os
import pathlib
import random
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import uuid

import psycopg2
import pytest

from harness import ROOT, Server

PG = ROOT / "scripts" / "lib" / "pg.sh"


def pg(cmd, d, *args):
    subprocess.run(["bash", "-c", f'source "{PG}" && {cmd} "$@"', "_", str(d), *args], check=True,
                   stdout=subprocess.DEVNULL)


@pytest.fixture
def own_cluster():
    # Below /tmp itself: the cluster runs as an unprivileged user when we are root.
    d = pathlib.Path(tempfile.mkdtemp(prefix="nps-pg-"))
    d.chmod(0o755)
    pg("pg_start", d, "throwaway")
    yield d
    pg("pg_stop", d)
    shutil.rmtree(d, ignore_errors=True)


def pedido(produto="resiliente"):
    return json.dumps({"produto_nome": produto, "inquilino_codigo": "T", "inquilino_nome": "I",
                       "usuario_codigo": uuid.uuid4().hex, "usuario_nome": "U"})


def test_database_outage_and_recovery(own_cluster):
    url = f"postgresql:///postgres?host={own_cluster}&user=postgres"
    s = Server(env={"DATABASE_URL": url}).start().wait_ready()
    try:
        ok = s.request("POST", "/api/u-zo.nps/pedido", body=pedido())
        assert ok.json()["pode_abrir"] is True
        rid = ok.json()["id"]

        pg("pg_stop", own_cluster)
        started = time.monotonic()
        down = s.request("POST", "/api/u-zo.nps/pedido", body=pedido())
        # Ensuring the product table is the first step to fail: the product is fine, the
        # database is not, and the widget is told so like for any other database step.
        assert (down.status, down.json()) == (200, {"pode_abrir": False, "motivo": "erro"})
        time.sleep(0.1)
        assert any('level=ERROR msg="erro ao garantir tabela" err=' in l for l in s.log_lines())
        patch = s.request("PATCH", f"/api/u-zo.nps/resiliente/{rid}", body='{"nota":5}')
        assert (patch.status, patch.json()) == (500, {"error": "db"})
        assert time.monotonic() - started < 16
        assert s.request("GET", "/healthz").status == 200

        pg("pg_start", own_cluster, "throwaway")
        again = s.request("POST", "/api/u-zo.nps/pedido", body=pedido())
        assert again.json()["pode_abrir"] is True
        assert s.request("PATCH", f"/api/u-zo.nps/resiliente/{rid}", body='{"nota":5}').json() == {"ok": True}
    finally:
        s.stop()


def test_concurrent_first_requests_for_a_new_product(server):
    produto = "concorrente_" + uuid.uuid4().hex[:8]
    results = []

    def one():
        results.append(server.request("POST", "/api/u-zo.nps/pedido", body=pedido(produto)))

    threads = [threading.Thread(target=one) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert [r.status for r in results] == [200] * 8
    assert all(r.json()["pode_abrir"] is True for r in results)


def test_a_long_read_on_the_table_does_not_stall_requests(server, database_url):
    produto = "leitura_longa"
    assert server.request("POST", "/api/u-zo.nps/pedido", body=pedido(produto)).status == 200
    reader = psycopg2.connect(database_url)
    try:
        with reader.cursor() as cur:
            cur.execute(f"BEGIN; SELECT count(*) FROM nps_{produto}")
            r = server.request("POST", "/api/u-zo.nps/pedido", body=pedido(produto), timeout=20)
            assert r.json()["pode_abrir"] is True
    finally:
        reader.rollback()
        reader.close()


def test_a_check_stalled_by_a_locked_table_is_a_check_failure(server, database_url):
    produto = "trancada"
    assert server.request("POST", "/api/u-zo.nps/pedido", body=pedido(produto)).status == 200
    locker = psycopg2.connect(database_url)
    try:
        with locker.cursor() as cur:
            cur.execute(f"LOCK TABLE nps_{produto} IN ACCESS EXCLUSIVE MODE")
            started = time.monotonic()
            r = server.request("POST", "/api/u-zo.nps/pedido", body=pedido(produto), timeout=30)
            took = time.monotonic() - started
    finally:
        locker.rollback()
        locker.close()
    assert (r.status, r.json()) == (200, {"pode_abrir": False, "motivo": "erro"})
    assert took < DEADLINE + 1
    time.sleep(0.1)
    assert any('level=ERROR msg="erro ao checar resposta recente" err="context deadline exceeded"' in l
               for l in server.log_lines())


# The request deadline of the server's middleware chain.
DEADLINE = 15.0
PRODUTO = "carga"


class Load:
    """Clients that ask for a survey and answer it, over and over, noting what they were told."""

    def __init__(self, server, clients=6):
        self.server = server
        self.clients = clients
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.pedidos = []    # (sent body, status, answer, seconds)
        self.respostas = []  # (id, sent body, status, answer, seconds)
        self.failures = []   # requests that got no HTTP answer at all

    def _timed(self, method, path, body):
        started = time.monotonic()
        r = self.server.request(method, path, body=json.dumps(body), timeout=DEADLINE + 15)
        return r, time.monotonic() - started

    def _client(self, n):
        rng = random.Random(n)
        while not self.stop.is_set():
            sent = {"produto_nome": PRODUTO, "inquilino_codigo": f"T{n}", "inquilino_nome": f"I{n}",
                    "usuario_codigo": uuid.uuid4().hex, "usuario_nome": f"U {n}"}
            try:
                r, took = self._timed("POST", "/api/u-zo.nps/pedido", sent)
                with self.lock:
                    self.pedidos.append((sent, r.status, r.json(), took))
                rid = r.json().get("id")
                if rid:
                    answer = {"nota": rng.randint(1, 10), "justificativa": uuid.uuid4().hex}
                    r, took = self._timed("PATCH", f"/api/u-zo.nps/{PRODUTO}/{rid}", answer)
                    with self.lock:
                        self.respostas.append((rid, answer, r.status, r.json(), took))
            except Exception as e:  # noqa: BLE001 - any failure to get an answer is a finding
                with self.lock:
                    self.failures.append(repr(e))
            time.sleep(0.01)

    def __enter__(self):
        self.threads = [threading.Thread(target=self._client, args=(n,)) for n in range(self.clients)]
        for t in self.threads:
            t.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        for t in self.threads:
            t.join()


def serves_within(server, seconds):
    """Whether a new survey request succeeds within `seconds`."""
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        r = server.request("POST", "/api/u-zo.nps/pedido", body=pedido(PRODUTO), timeout=5)
        if r.status == 200 and r.json().get("pode_abrir") is True:
            return True
        time.sleep(0.05)
    return False


def check_outcome(load, url):
    assert load.failures == []
    assert load.pedidos and load.respostas
    assert max(t for *_, t in load.pedidos + load.respostas) < DEADLINE + 1
    for _, status, answer, _ in load.pedidos:
        # Never the client's fault: an outage is a refusal for "erro", which the widget retries.
        assert status == 200, answer
        assert answer.get("pode_abrir") is True or answer == {"pode_abrir": False, "motivo": "erro"}
    for _, _, status, answer, _ in load.respostas:
        assert (status, answer) in [(200, {"ok": True}), (500, {"error": "db"})]

    conn = psycopg2.connect(url)
    try:
        with conn.cursor() as cur:
            cur.execute(f"SELECT id::text, inquilino_codigo, inquilino_nome, usuario_codigo,"
                        f" usuario_nome, nota, justificativa FROM nps_{PRODUTO}")
            rows = {r[0]: r[1:] for r in cur.fetchall()}
    finally:
        conn.close()
    answered = {rid: sent for rid, sent, status, _, _ in load.respostas if status == 200}
    for sent, _, answer, _ in load.pedidos:
        if "id" not in answer:
            continue
        row = rows.get(answer["id"])
        assert row is not None, f"answered {answer} but no row"
        assert row[:4] == (sent["inquilino_codigo"], sent["inquilino_nome"],
                           sent["usuario_codigo"], sent["usuario_nome"])
        if answer["id"] in answered:
            a = answered[answer["id"]]
            assert row[4:] == (a["nota"], a["justificativa"])


def cluster_pids(d):
    postmaster = int((d / "data" / "postmaster.pid").read_text().split()[0])
    children = subprocess.run(["ps", "-o", "pid=", "--ppid", str(postmaster)], capture_output=True,
                              text=True).stdout.split()
    return postmaster, [int(p) for p in children]


def restart(mode):
    def fault(d, url):
        subprocess.run(["bash", "-c", f'source "{PG}" && pg_as_owner "$(pg_bin pg_ctl)"'
                        f' -D "$1/data" -m {mode} -w stop', "_", str(d)],
                       check=True, stdout=subprocess.DEVNULL)
        time.sleep(0.5)
        pg("pg_start", d, "throwaway")
    return fault


def terminate_backends(d, url):
    killed = 0
    conn = psycopg2.connect(url)
    conn.autocommit = True
    try:
        for _ in range(3):
            with conn.cursor() as cur:
                cur.execute("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
                            " WHERE backend_type = 'client backend' AND pid <> pg_backend_pid()")
                killed += cur.fetchone()[0]
            time.sleep(0.3)
    finally:
        conn.close()
    assert killed > 0


def freeze_past_the_deadline(d, url):
    postmaster, children = cluster_pids(d)
    # The postmaster first, so that it starts no process the list misses.
    stopped = [postmaster] + children
    try:
        for pid in stopped:
            os.kill(pid, signal.SIGSTOP)
        time.sleep(DEADLINE + 2.5)
    finally:
        for pid in reversed(stopped):
            os.kill(pid, signal.SIGCONT)


@pytest.mark.parametrize("fault", [restart("fast"), restart("immediate"), terminate_backends,
                                   freeze_past_the_deadline],
                         ids=["fast restart", "immediate restart", "backends terminated",
                              "frozen past the deadline"])
def test_faults_under_load_lose_nothing_and_recover_at_once(own_cluster, fault):
    url = f"postgresql:///postgres?host={own_cluster}&user=postgres"
    s = Server(env={"DATABASE_URL": url}).start().wait_ready()
    try:
        with Load(s) as load:
            time.sleep(1)
            fault(own_cluster, url)
            back = time.monotonic()
            assert serves_within(s, 1.0), "no survey request succeeded within a second"
            assert time.monotonic() - back < 1.0
            time.sleep(0.5)
        check_outcome(load, url)
        assert s.proc.poll() is None
    finally:
        s.stop()
