"""Fixtures that run the real server binary against a real PostgreSQL.

scripts/test sets NPS_BIN (the server binary), NPS_PG_URL (a connection string to the
throwaway cluster's "postgres" database) and NPS_PG_DIR (that cluster's directory).
"""
import os
import uuid

import psycopg2
import pytest

from harness import Server


def _pg_url():
    url = os.environ.get("NPS_PG_URL")
    if not url:
        pytest.skip("NPS_PG_URL is not set (run through scripts/test)")
    return url


def create_database(prefix="e2e"):
    """Creates a fresh database and gives its connection string."""
    base = _pg_url()
    name = f"{prefix}_{uuid.uuid4().hex[:10]}"
    conn = psycopg2.connect(base)
    conn.autocommit = True
    with conn.cursor() as cur:
        cur.execute(f"CREATE DATABASE {name}")
    conn.close()
    return base.replace("/postgres?", f"/{name}?", 1)


@pytest.fixture(scope="module")
def database_url():
    return create_database()


@pytest.fixture(scope="module")
def db(database_url):
    conn = psycopg2.connect(database_url)
    conn.autocommit = True
    yield conn
    conn.close()


@pytest.fixture(scope="module")
def server(database_url):
    """One server for the module, run from the repository root with the panel enabled."""
    s = Server(env={"DATABASE_URL": database_url, "SENHA_PAINEL": "segredo-do-painel"})
    s.start()
    s.wait_ready()
    yield s
    s.stop()
