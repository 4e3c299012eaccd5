"""Product tables from an older version are upgraded at start-up, never by a survey request."""
import json
import time
import uuid

import psycopg2
import pytest

from conftest import create_database
from harness import Server

# The oldest shape the server upgrades: before usuario_codigo, produto_nome, ip_real and
# idioma, the panel's indexes and the rollup.
OLD_TABLE = """CREATE TABLE {t} (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(), inquilino_codigo text NOT NULL,
  inquilino_nome text NOT NULL, usuario_nome text NOT NULL, usuario_email text,
  usuario_telefone text, status text NOT NULL CHECK (status IN ('pedido','respondido')),
  pedido_criado_em timestamptz NOT NULL DEFAULT now(), respondido_em timestamptz,
  atualizado_em timestamptz NOT NULL DEFAULT now(), nota int CHECK (nota BETWEEN 1 AND 10),
  justificativa text, valida bool NOT NULL DEFAULT true,
  origem text NOT NULL DEFAULT 'widget_iframe', user_agent text);
INSERT INTO {t} (inquilino_codigo, inquilino_nome, usuario_nome, status, pedido_criado_em,
                 respondido_em, nota, justificativa)
SELECT 'i' || (g % 500), 'I', 'U', CASE WHEN g % 3 = 0 THEN 'pedido' ELSE 'respondido' END,
       now() - g * interval '5 minutes',
       CASE WHEN g % 3 = 0 THEN NULL ELSE now() - g * interval '5 minutes' END,
       CASE WHEN g % 3 = 0 THEN NULL ELSE 1 + g % 10 END,
       CASE WHEN g % 5 = 0 THEN 'atendimento rápido' END
FROM generate_series(1, {n}) g;"""


def pedido(produto):
    return json.dumps({"produto_nome": produto, "inquilino_codigo": "T", "inquilino_nome": "I",
                       "usuario_codigo": uuid.uuid4().hex, "usuario_nome": "U"})


def connect(url):
    conn = psycopg2.connect(url)
    conn.autocommit = True
    return conn


def one(conn, sql, *args):
    with conn.cursor() as cur:
        cur.execute(sql, args or None)
        return cur.fetchone()[0]


def lines(server, msg, tabela):
    return [l for l in server.log_lines(msg) if f" tabela={tabela} " in l + " "]


def timed_pedido(server, produto):
    started = time.monotonic()
    r = server.request("POST", "/api/u-zo.nps/pedido", body=pedido(produto), timeout=30)
    return r, time.monotonic() - started


def test_start_up_upgrades_an_old_table_with_its_log_lines():
    url = create_database("migracao")
    db = connect(url)
    with db.cursor() as cur:
        cur.execute("CREATE EXTENSION IF NOT EXISTS pgcrypto")
        cur.execute(OLD_TABLE.format(t="nps_antigo", n=200_000))
        # Named like a product table but another application's: left alone.
        cur.execute("CREATE TABLE nps_de_outro (x int)")
    s = Server(env={"DATABASE_URL": url}).start()
    try:
        s.wait_ready(timeout=300)
        [line] = lines(s, "tabela_atualizada", "nps_antigo")
        assert " level=INFO " in line and " dur_ms=" in line and " tentativas=1" in line
        assert not s.log_lines("tabela_nao_atualizada")
        assert not lines(s, "tabela_atualizada", "nps_de_outro")

        assert one(db, "SELECT count(*) FROM information_schema.columns WHERE table_name = 'nps_antigo'"
                       " AND column_name IN ('usuario_codigo', 'produto_nome', 'ip_real', 'idioma')") == 4
        assert one(db, "SELECT count(*) FROM pg_indexes WHERE tablename = 'nps_antigo'"
                       " AND indexname LIKE 'idx_%'") == 7
        assert one(db, "SELECT count(*) FROM pg_trigger WHERE tgrelid = 'nps_antigo'::regclass"
                       " AND tgname LIKE 'uzonps_resumo_%'") == 4
        assert one(db, "SELECT sum(pedidos) FROM uzonps_resumo_dia WHERE tabela = 'nps_antigo'") == 200_000
        assert one(db, "SELECT count(*) FROM information_schema.columns"
                       " WHERE table_name = 'nps_de_outro'") == 1

        print("upgrade of 200,000 rows:", line)
        r, _ = timed_pedido(s, "antigo")
        assert r.status == 200 and r.json()["pode_abrir"] is True
    finally:
        s.stop()

    # Up to date now: the next start changes nothing and says nothing about it.
    again = Server(env={"DATABASE_URL": url}).start()
    try:
        again.wait_ready(timeout=60)
        assert not again.log_lines("tabela_atualizada")
        assert not again.log_lines("tabela_nao_atualizada")
    finally:
        again.stop()
        db.close()


def test_requests_during_a_held_lock_answer_at_once():
    url = create_database("migracao")
    first = Server(env={"DATABASE_URL": url}).start().wait_ready()
    try:
        assert first.request("POST", "/api/u-zo.nps/pedido", body=pedido("em_dia")).json()["pode_abrir"]
    finally:
        first.stop()
    db = connect(url)
    with db.cursor() as cur:
        cur.execute(OLD_TABLE.format(t="nps_velho", n=1_000))

    # A backup in progress: a transaction that has read both tables, as pg_dump's does.
    backup = psycopg2.connect(url)
    s = Server(env={"DATABASE_URL": url})
    try:
        with backup.cursor() as cur:
            cur.execute("BEGIN ISOLATION LEVEL REPEATABLE READ;"
                        " SELECT count(*) FROM nps_em_dia; SELECT count(*) FROM nps_velho")
        s.start().wait_ready(timeout=120)
        [warn] = lines(s, "tabela_nao_atualizada", "nps_velho")
        assert " level=WARN " in warn and " tentativas=3 " in warn and "lock timeout" in warn
        assert not s.log_lines("tabela_atualizada")

        took = {}
        # An up-to-date table: the normal decision, however long the backup reads.
        for produto, want in [("em_dia", True), ("novo_" + uuid.uuid4().hex[:6], True)]:
            r, took[produto] = timed_pedido(s, produto)
            assert r.status == 200 and r.json()["pode_abrir"] is want, (produto, r.body)
        # The old table cannot take the request's row: a database failure, answered at once.
        r, took["velho"] = timed_pedido(s, "velho")
        assert (r.status, r.json()) == (200, {"pode_abrir": False, "motivo": "erro"})
        time.sleep(0.1)
        assert any('msg="erro ao garantir tabela" err="tabela do produto desatualizada"' in l
                   for l in s.log_lines())
        # Far from the 15 s deadline a wait for the lock would reach.
        assert max(took.values()) < 5, took
        print("survey request times during the held lock (s):", took)
        assert one(db, "SELECT count(*) FROM information_schema.columns WHERE table_name = 'nps_velho'"
                       " AND column_name = 'idioma'") == 0
    finally:
        backup.rollback()
        backup.close()
        s.stop()
        db.close()
