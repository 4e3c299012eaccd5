"""The heavy reads from a hot standby (DATABASE_URL_LEITURA): a primary of the test's own and a
standby made from it by pg_basebackup -R, each on its own port; the panel's reports, the export
and the results API read on the standby and say how far behind it is, pages with forms read the
primary, and reads go back to the primary while the standby lags too far or is down."""
import json
import pathlib
import shutil
import subprocess
import tempfile
import time
import urllib.parse
import uuid

import psycopg2
import pytest

from api_v1 import TOKEN_BI, get, tokens_env
from harness import ROOT, Server, free_port, http_request
from test_painel import login, token_de

PG = ROOT / "scripts" / "lib" / "pg.sh"
PRODUTO = "leitura_replica"
ATRASO_MAXIMO = 3


def sh(script, *args):
    subprocess.run(["bash", "-c", f'source "{PG}" && {script}', "_", *map(str, args)], check=True,
                   stdout=subprocess.DEVNULL)


def url_de(d, port):
    return f"postgresql:///postgres?host={d}&port={port}&user=postgres"


def clusters_dir():
    d = pathlib.Path(tempfile.mkdtemp(prefix="nps-pg-"))
    d.chmod(0o755)
    return d


@pytest.fixture(scope="module")
def clusters():
    primario, replica = clusters_dir(), clusters_dir()
    sh('pg_start "$1" throwaway', primario)
    # The standby: a base backup of the primary with its standby.signal and primary_conninfo
    # (-R), listening on a port of its own.
    sh('[ "$(id -u)" -ne 0 ] || chown postgres "$2"; '
       'pg_as_owner "$(pg_bin pg_basebackup)" -D "$2/data" -R -X stream -c fast -h "$1" -p 5432 -U postgres; '
       'echo "port = 5433" | pg_as_owner tee -a "$2/data/postgresql.auto.conf"; '
       'pg_start "$2" throwaway', primario, replica)
    yield primario, replica
    for d in (replica, primario):
        sh('pg_stop "$1"', d)
        shutil.rmtree(d, ignore_errors=True)


@pytest.fixture(scope="module")
def servidor(clusters):
    primario, replica = clusters
    s = Server(env={"DATABASE_URL": url_de(primario, 5432),
                    "DATABASE_URL_LEITURA": url_de(replica, 5433),
                    "LEITURA_ATRASO_MAXIMO": str(ATRASO_MAXIMO),
                    "SENHA_PAINEL": "segredo-do-painel",
                    "API_TOKENS": tokens_env(("bi", TOKEN_BI)),
                    "METRICS_ADDR": f"127.0.0.1:{free_port()}"}).start().wait_ready()
    yield s
    s.stop()


@pytest.fixture(scope="module")
def sessao(servidor):
    return {"Cookie": f"uzo_nps_painel={token_de(login(servidor))}"}


def sql(d, port, q, *args):
    with psycopg2.connect(url_de(d, port)) as c, c.cursor() as cur:
        cur.execute(q, args)
        return cur.fetchall() if cur.description else None


def responder(s, nota, comentario="", inquilino="T1"):
    body = {"produto_nome": PRODUTO, "inquilino_codigo": inquilino, "inquilino_nome": "Empresa " + inquilino,
            "usuario_codigo": "u-" + uuid.uuid4().hex[:8], "usuario_nome": "Fulana"}
    r = s.request("POST", "/api/u-zo.nps/pedido", body=json.dumps(body)).json()
    assert r["pode_abrir"], r
    p = s.request("PATCH", f"/api/u-zo.nps/{r['produto']}/{r['id']}",
                  body=json.dumps({"nota": nota, "justificativa": comentario, "finalizar": True}))
    assert p.status == 200, p.body
    return r["id"]


def metrica(s, nome):
    port = int(s.env["METRICS_ADDR"].rsplit(":", 1)[1])
    texto = http_request(port, "GET", "/metrics").text
    return next(float(l.split()[-1]) for l in texto.splitlines() if l.startswith(nome + " "))


def ate(cond, timeout=15):
    fim = time.monotonic() + timeout
    while time.monotonic() < fim:
        if cond():
            return True
        time.sleep(0.1)
    return False


def na_replica(s, sessao):
    r = s.request("GET", f"/painel/analise?produto={PRODUTO}", headers=sessao)
    return r.status == 200 and r.header("X-Atraso-Replica") is not None


def ultimas_consultas(d, port):
    """The last statement of every other client session of the cluster, idle ones included."""
    return [q for (q,) in sql(d, port, "SELECT query FROM pg_stat_activity WHERE backend_type = 'client backend'"
                                       " AND pid <> pg_backend_pid()")]


@pytest.fixture(scope="module")
def dados(servidor, sessao, clusters):
    primario, _ = clusters
    ids = [responder(servidor, n, f"comentario {n}") for n in (2, 7, 9, 10)]
    # The panel's first view makes the rollup on the primary; the standby replays it.
    assert servidor.request("GET", f"/painel?produto={PRODUTO}", headers=sessao).status == 200
    assert ate(lambda: na_replica(servidor, sessao)), servidor.log_lines()
    return ids


def test_panel_export_and_api_read_on_the_standby_and_say_its_lag(servidor, sessao, clusters, dados):
    primario, replica = clusters
    marca = uuid.uuid4().hex[:8]
    paginas = [f"/painel?produto={PRODUTO}", f"/painel/analise?produto={PRODUTO}&m={marca}",
               f"/painel/comentarios?produto={PRODUTO}&busca=comentario", f"/painel/inquilinos?produto={PRODUTO}",
               f"/painel/respostas.csv?produto={PRODUTO}"]
    for p in paginas:
        r = servidor.request("GET", p, headers=sessao)
        assert r.status == 200, (p, r.body[:300])
        assert r.header("X-Atraso-Replica") is not None, p
        assert 0 <= float(r.header("X-Atraso-Replica")) < ATRASO_MAXIMO, p
        if ".csv" not in p:
            assert "Dados lidos de uma réplica do banco" in r.text, p
    csv = servidor.request("GET", f"/painel/respostas.csv?produto={PRODUTO}", headers=sessao).text
    assert csv.count("\n") == 1 + len(dados)
    # The export's reads ran on the standby: its last statement is the last of one of the
    # standby's sessions, and of none of the primary's.
    do_export = lambda q: f"nps_{PRODUTO}" in q and "justificativa" in q and "LIMIT" in q
    assert any(do_export(q) for q in ultimas_consultas(replica, 5433)), ultimas_consultas(replica, 5433)
    assert not any(do_export(q) for q in ultimas_consultas(primario, 5432)), ultimas_consultas(primario, 5432)
    api = get(servidor, f"/produtos/{PRODUTO}/respostas")
    assert api.status == 200 and len(api.json()["respostas"]) == len(dados)
    assert api.header("X-Atraso-Replica") is not None
    assert metrica(servidor, "nps_leitura_replica") == 1
    # What the survey, the guards and the probe read stays on the primary.
    assert servidor.request("GET", "/readyz").status == 200


def test_a_form_post_is_seen_by_its_page_and_writes_never_reach_the_standby(servidor, sessao, clusters, dados):
    primario, _ = clusters
    propria = {"Origin": f"http://127.0.0.1:{servidor.port}", "Sec-Fetch-Site": "same-origin",
               "Content-Type": "application/x-www-form-urlencoded"}
    rid = dados[0]
    nota = "liguei " + uuid.uuid4().hex[:6]
    r = servidor.request("POST", f"/painel/respostas/{PRODUTO}/{rid}/nota",
                         body=urllib.parse.urlencode({"nota": nota}), headers={**sessao, **propria})
    assert r.status == 303, r.body
    pagina = servidor.request("GET", r.header("Location"), headers=sessao)
    assert pagina.status == 200 and nota in pagina.text
    assert pagina.header("X-Atraso-Replica") is None  # a page with forms reads the primary
    # A product first seen while the standby has not replayed it: made on the primary, read there.
    novo = "novo_" + uuid.uuid4().hex[:6]
    r = servidor.request("GET", f"/painel/analise?produto={novo}", headers=sessao)
    assert r.status == 200
    assert get(servidor, f"/produtos/{novo}/respostas").status in (200, 404)
    assert not [l for l in servidor.log_lines() if "level=ERROR" in l]


def test_lag_is_shown_and_past_the_limit_reads_go_to_the_primary(servidor, sessao, clusters, dados):
    primario, replica = clusters
    responder(servidor, 8)
    assert ate(lambda: na_replica(servidor, sessao))
    sql(replica, 5433, "SELECT pg_wal_replay_pause()")
    try:
        novo = responder(servidor, 6)
        time.sleep(1.5)
        r = servidor.request("GET", f"/painel/analise?produto={PRODUTO}", headers=sessao)
        assert r.status == 200
        if r.header("X-Atraso-Replica") is not None:
            assert float(r.header("X-Atraso-Replica")) >= 0.5
        # Past the limit the reads go to the primary, and see the newest answer.
        assert ate(lambda: servidor.request("GET", f"/painel/analise?produto={PRODUTO}",
                                            headers=sessao).header("X-Atraso-Replica") is None)
        assert metrica(servidor, "nps_leitura_replica") == 0
        assert metrica(servidor, "nps_replica_atraso_segundos") > ATRASO_MAXIMO
        api = get(servidor, f"/produtos/{PRODUTO}/respostas?limite=100")
        assert novo in [x["id"] for x in api.json()["respostas"]]
        assert any("leitura_no_primario" in l and "motivo=replica_atrasada" in l for l in servidor.log_lines())
    finally:
        sql(replica, 5433, "SELECT pg_wal_replay_resume()")
    assert ate(lambda: na_replica(servidor, sessao))
    voltas = [l for l in servidor.log_lines() if "leitura_na_replica" in l]
    assert len(voltas) >= 2  # once at the start, once after the lag


def test_a_stopped_standby_sends_reads_to_the_primary_until_it_is_back(servidor, sessao, clusters, dados):
    _, replica = clusters
    sh('pg_stop "$1"', replica)
    try:
        assert ate(lambda: not na_replica(servidor, sessao))
        for p in (f"/painel/analise?produto={PRODUTO}", f"/painel/respostas.csv?produto={PRODUTO}"):
            r = servidor.request("GET", p, headers=sessao)
            assert r.status == 200 and r.header("X-Atraso-Replica") is None, p
        assert get(servidor, f"/produtos/{PRODUTO}/respostas").status == 200
        assert servidor.request("GET", "/readyz").status == 200
        assert metrica(servidor, "nps_replica_atraso_segundos") == -1
        fora = [l for l in servidor.log_lines() if "motivo=replica_fora" in l]
        time.sleep(2)
        assert len([l for l in servidor.log_lines() if "motivo=replica_fora" in l]) == len(fora) == 1
    finally:
        sh('pg_start "$1" throwaway', replica)
    assert ate(lambda: na_replica(servidor, sessao), timeout=30)


def test_a_malformed_standby_address_or_lag_stops_the_start(clusters):
    primario, _ = clusters
    for env, nome in (({"DATABASE_URL_LEITURA": "postgresql://[::1"}, "DATABASE_URL_LEITURA"),
                      ({"LEITURA_ATRASO_MAXIMO": "0"}, "LEITURA_ATRASO_MAXIMO"),
                      ({"LEITURA_ATRASO_MAXIMO": "2s"}, "LEITURA_ATRASO_MAXIMO")):
        s = Server(env={"DATABASE_URL": url_de(primario, 5432), **env}).start()
        assert s.wait_exit() == 2 and nome in s.stderr, env


def test_an_address_that_is_no_standby_is_never_read(clusters):
    primario, _ = clusters
    s = Server(env={"DATABASE_URL": url_de(primario, 5432), "DATABASE_URL_LEITURA": url_de(primario, 5432),
                    "SENHA_PAINEL": "segredo-do-painel"}).start().wait_ready()
    try:
        assert ate(lambda: any("motivo=nao_e_replica" in l for l in s.log_lines()))
        sessao = {"Cookie": f"uzo_nps_painel={token_de(login(s))}"}
        r = s.request("GET", f"/painel/analise?produto={PRODUTO}", headers=sessao)
        assert r.status == 200 and r.header("X-Atraso-Replica") is None
    finally:
        s.stop()
