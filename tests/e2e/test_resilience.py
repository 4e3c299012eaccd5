"""The server keeps answering while PostgreSQL is away and recovers when it is back, and
concurrent first use of a product or a long read on its table does not block requests."""
import json
import pathlib
import shutil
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
        # Ensuring the product table is the first step to fail, and the survey request answers
        # any failure there as an unusable product.
        assert (down.status, down.json()) == (400, {"error": "produto_invalido"})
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
