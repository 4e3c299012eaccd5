"""The README's backup and restore, run as an operator types it: the copy taken while an
instance serves through PgBouncer, then the restore behind PgBouncer's PAUSE and RESUME. Only
the addresses, the database's name and the file's name are this test's."""
import json
import os
import re
import subprocess
import urllib.parse
import uuid

import psycopg2
import pytest

from conftest import create_database
from deployment import PgBouncer
from harness import ROOT, Server

ZONA = "Pacific/Auckland"  # the cluster's default is never this one


def readme_recipe():
    text = (ROOT / "README.md").read_text()
    m = re.search(r"^### Cópias de segurança e restauração\n(.*?)^### ", text, re.S | re.M)
    assert m, "README.md has no backup section"
    blocks = re.findall(r"```sh\n(.*?)```", m.group(1), re.S)
    assert len(blocks) == 2, "the section shows the copy, then the restore"
    return blocks


def with_values(block, values):
    """The block with each `NAME=...` line the test knows set to the test's value."""
    out = []
    for line in block.splitlines():
        name = re.match(r"([A-Z]+)=", line)
        if name and name.group(1) in values:
            line = f"{name.group(1)}={values[name.group(1)]}"
        out.append(line)
    return "\n".join(out) + "\n"


def run_shell(script, cwd):
    r = subprocess.run(["bash", "-eu", "-c", script], cwd=cwd, capture_output=True,
                       text=True, timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    return r


def pedido(s, usuario):
    body = {"produto_nome": "Copia", "inquilino_codigo": "T", "inquilino_nome": "I",
            "usuario_codigo": usuario, "usuario_nome": "U"}
    return s.request("POST", "/api/u-zo.nps/pedido", body=json.dumps(body)).json()


def zona(url):
    conn = psycopg2.connect(url)
    try:
        with conn.cursor() as cur:
            cur.execute("SHOW timezone")
            return cur.fetchone()[0]
    finally:
        conn.close()


def test_the_readme_restore_behind_pgbouncer_keeps_the_data_and_the_database_settings(tmp_path):
    pg_dir = os.environ.get("NPS_PG_DIR")
    if not pg_dir:
        pytest.skip("NPS_PG_DIR is not set (run through scripts/test)")
    copy, restore = readme_recipe()
    database_url = create_database("copia")
    name = database_url.split("/")[3].split("?")[0]
    conn = psycopg2.connect(database_url)
    conn.autocommit = True
    with conn.cursor() as cur:
        cur.execute(f"ALTER DATABASE {name} SET timezone TO '{ZONA}'")
    conn.close()

    bouncer = PgBouncer(pg_dir)
    ini = bouncer.dir / "pgbouncer.ini"
    ini.write_text(ini.read_text().replace("[pgbouncer]\n", "[pgbouncer]\nadmin_users = postgres\n"))
    bouncer.start()
    s = Server(env={"DATABASE_URL": bouncer.url(name)})
    try:
        s.start().wait_ready()
        usuario = uuid.uuid4().hex
        antes = pedido(s, usuario)
        assert antes["pode_abrir"] is True
        values = {"PG": f"postgresql://postgres@{urllib.parse.quote(pg_dir, safe='')}",
                  "BOUNCER": bouncer.url("pgbouncer"), "DB": name,
                  "DUMP": '"$DB-$(date +%F).dump"'}
        listed = run_shell(with_values(copy, values), tmp_path)
        assert f"dbname: {name}" in listed.stdout, listed.stdout
        assert [p.name for p in tmp_path.iterdir() if p.suffix == ".dump"]

        # Written after the copy: the restore takes it away.
        depois = pedido(s, uuid.uuid4().hex)
        assert depois["pode_abrir"] is True
        # The server's connections to PgBouncer stay open through the restore, and PgBouncer
        # holds connections to the database: the reason for PAUSE and dropdb --force.
        assert s.request("GET", "/readyz").status == 200
        assignments = "".join(l + "\n" for l in copy.splitlines() if re.match(r"[A-Z]+=", l))
        run_shell(with_values(assignments + restore, values), tmp_path)

        assert zona(bouncer.url(name)) == ZONA
        assert s.request("GET", "/readyz").status == 200
        form = s.request("GET", f"/u-zo.nps/copia/{antes['id']}/form")
        assert form.status == 200
        assert s.request("GET", f"/u-zo.nps/copia/{depois['id']}/form").status == 404
        # The decision reads the restored rows: the open request from before the copy counts.
        assert pedido(s, usuario) == {"pode_abrir": False, "motivo": "pedido_em_aberto"}
    finally:
        s.stop()
        bouncer.stop()
