"""A deployment as operators run it: three instances on loopback behind nginx (configured as
the README shows), one PostgreSQL through PgBouncer in transaction pooling mode, shared panel
sessions, and Prometheus scraping the metrics address."""
import http.client
import json
import os
import re
import signal
import threading
import time
import uuid

import psycopg2
import pytest

from conftest import create_database
from deployment import Nginx, PgBouncer, Prometheus
from harness import ARTIFACTS, ROOT, Server, free_port, http_request

SEGREDO = "0123456789abcdef0123456789abcdef-compartilhado"
SENHA = "senha-da-implantacao"


def pedido_body(produto, usuario):
    return json.dumps({"produto_nome": produto, "inquilino_codigo": "T", "inquilino_nome": "I",
                       "usuario_codigo": usuario, "usuario_nome": "U"})


class Cluster:
    def __init__(self, pg_dir):
        self.pg_dir = pg_dir
        self.bouncer, self.instances, self.nginx = None, [], None

    def start(self):
        self.database_url = create_database("deploy")
        self.db_name = self.database_url.split("/")[3].split("?")[0]
        self.bouncer = PgBouncer(self.pg_dir, pool_size=4).start()
        self.instances = [self._instance() for _ in range(3)]
        for s in self.instances:
            s.start()
        for s in self.instances:
            s.wait_ready()
        self.nginx = Nginx([s.port for s in self.instances]).start()

    def _instance(self, port=None, metrics=None):
        return Server(port=port, env={"DATABASE_URL": self.bouncer.url(self.db_name),
                                      "DATABASE_URL_NOTIFICACOES": self.database_url,
                                      "SENHA_PAINEL": SENHA, "SEGREDO_PAINEL": SEGREDO,
                                      "METRICS_ADDR": metrics or f"127.0.0.1:{free_port()}",
                                      "DRENAGEM_SEGUNDOS": readme_instance_setting("DRENAGEM_SEGUNDOS")})

    def restart(self, i):
        old = self.instances[i]
        self.instances[i] = self._instance(port=old.port)
        self.instances[i].start().wait_ready()

    def replace(self, i):
        """The README's upgrade of one instance: the new one first, on the same addresses,
        then SIGTERM to the old one. Gives the old one's exit status."""
        old = self.instances[i]
        new = self._instance(port=old.port, metrics=old.env["METRICS_ADDR"]).start()
        deadline = time.monotonic() + 15
        while not new.log_lines("servidor_iniciado"):
            assert new.proc.poll() is None and time.monotonic() < deadline, new.stdout + new.stderr
            time.sleep(0.02)
        self.instances[i] = new
        old.signal(signal.SIGTERM)
        return old.wait_exit(timeout=15)

    def stop(self):
        for part in [self.nginx, *self.instances, self.bouncer]:
            if part:
                part.stop()


def readme_instance_setting(name):
    """A setting of the README's instance example, as operators would copy it."""
    text = (ROOT / "README.md").read_text()
    example = text.split("### Várias instâncias", 1)[1].split("```sh\n", 1)[1].split("```", 1)[0]
    m = re.search(rf"^{name}=(.*)$", example, re.M)
    assert m, f"the README's instance example sets no {name}"
    return m.group(1)


@pytest.fixture(scope="module")
def cluster():
    pg_dir = os.environ.get("NPS_PG_DIR")
    if not pg_dir:
        pytest.skip("NPS_PG_DIR is not set (run through scripts/test)")
    c = Cluster(pg_dir)
    try:
        c.start()
        yield c
    finally:
        c.stop()


def test_a_panel_login_made_on_one_instance_holds_on_the_others(cluster):
    a, b, c = cluster.instances
    login = a.request("POST", "/painel/login", body=f"senha={SENHA}",
                      headers={"Content-Type": "application/x-www-form-urlencoded"})
    assert login.status == 302
    cookie = login.header("Set-Cookie").split(";")[0]
    for s in (b, c):
        page = s.request("GET", "/painel", headers={"Cookie": cookie})
        assert page.status == 200 and SEGREDO not in page.text

    # The proxy overwrites the client's address headers.
    ip = json.loads(http_request(cluster.nginx.port, "GET", "/painel/debug/ip", headers={
        "Cookie": cookie, "True-Client-IP": "6.6.6.6", "X-Forwarded-For": "7.7.7.7"}).body)
    assert ip["remote_addr"] == "127.0.0.1"

    sair = b.request("POST", "/painel/sair", headers={"Cookie": cookie})
    assert (sair.status, sair.header("Location")) == (302, "/painel/login")
    assert sair.header("Set-Cookie").startswith("uzo_nps_painel=; Path=/; Expires=Thu, 01 Jan 1970")
    for s in cluster.instances:  # a copy of the cookie is worth nothing anywhere after logout
        assert s.request("GET", "/painel", headers={"Cookie": cookie}).status == 302

    # A browser's post through the proxy, which passes on the bare host name, is the panel's own.
    proxied = http_request(cluster.nginx.port, "POST", "/painel/login", body=f"senha={SENHA}", headers={
        "Content-Type": "application/x-www-form-urlencoded",
        "Origin": f"http://127.0.0.1:{cluster.nginx.port}"})
    assert proxied.status == 302
    assert http_request(cluster.nginx.port, "POST", "/painel/login", body=f"senha={SENHA}", headers={
        "Content-Type": "application/x-www-form-urlencoded", "Origin": "https://evil.example"}).status == 403

    forged = cookie[:-1] + ("0" if cookie[-1] != "0" else "1")
    assert c.request("GET", "/painel", headers={"Cookie": forged}).status == 302
    for s in cluster.instances:
        assert SEGREDO not in s.stdout + s.stderr


def test_display_rules_hold_across_instances_through_pgbouncer(cluster):
    a, b, c = cluster.instances
    produto = "implantacao"
    usuario = uuid.uuid4().hex
    first = a.request("POST", "/api/u-zo.nps/pedido", body=pedido_body(produto, usuario)).json()
    assert first["pode_abrir"] is True
    assert b.request("POST", "/api/u-zo.nps/pedido",
                     body=pedido_body(produto, usuario)).json()["motivo"] == "pedido_em_aberto"
    patch = b.request("PATCH", f"/api/u-zo.nps/{produto}/{first['id']}",
                      body='{"nota":9,"justificativa":"boa","finalizar":true}')
    assert patch.json() == {"ok": True}
    form = c.request("GET", f"/u-zo.nps/{produto}/{first['id']}/form")
    assert form.status == 200
    assert c.request("POST", "/api/u-zo.nps/pedido",
                     body=pedido_body(produto, usuario)).json()["motivo"] == "resposta_recente"


class Load:
    """Clients that ask for surveys through nginx without pause, each on its kept connection,
    and keep every answer: new users only, so each 200 must have opened a survey."""

    def __init__(self, cluster, clients=8):
        self.cluster, self.produto = cluster, "carga_" + uuid.uuid4().hex[:8]
        self.answers, self.failures, self.lock = [], [], threading.Lock()
        self.running = True
        self.threads = [threading.Thread(target=self._client) for _ in range(clients)]

    def __enter__(self):
        for t in self.threads:
            t.start()
        return self

    def __exit__(self, *exc):
        self.running = False
        for t in self.threads:
            t.join(timeout=30)

    def _client(self):
        port = self.cluster.nginx.port
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
        while self.running:
            usuario = uuid.uuid4().hex
            try:
                conn.request("POST", "/api/u-zo.nps/pedido", body=pedido_body(self.produto, usuario))
                resp = conn.getresponse()
                body = resp.read()
                result = (resp.status, json.loads(body) if resp.status == 200 else body)
            except (OSError, http.client.HTTPException) as e:
                conn.close()
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
                result = ("erro", repr(e))
            with self.lock:
                if result[0] == 200:
                    self.answers.append((usuario, result[1]))
                else:
                    self.failures.append(result)
        conn.close()

    def check(self, artifact, **counts):
        """Every 200 opened a survey and has its row, every row was answered 200, and no
        request failed."""
        assert self.answers, self.failures[:5]
        conn = psycopg2.connect(self.cluster.database_url)
        with conn.cursor() as cur:
            cur.execute(f"SELECT id::text, usuario_codigo FROM nps_{self.answers[0][1]['produto']}")
            rows = dict(cur.fetchall())
        conn.close()
        answered = {a["id"]: usuario for usuario, a in self.answers}
        report = ", ".join([f"requests answered 200: {len(self.answers)}",
                            f"failed: {len(self.failures)}", f"rows: {len(rows)}",
                            *(f"{k.replace('_', ' ')}: {v}" for k, v in counts.items())])
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        (ARTIFACTS / artifact).write_text(report + "\n")
        print(report)
        assert all(a["pode_abrir"] for _, a in self.answers)
        assert len(self.answers) > 100
        assert rows == answered
        assert self.failures == [], self.failures[:5]


def test_stopping_one_instance_under_load_loses_nothing(cluster):
    with Load(cluster) as load:
        time.sleep(1.5)
        victim = cluster.instances[1]
        victim.signal(signal.SIGTERM)
        assert victim.wait_exit(timeout=15) == 0
        time.sleep(1.0)  # the load goes on with two instances
    cluster.restart(1)
    served_by_victim = len(victim.log_lines("http_request"))
    load.check("deployment-sigterm.txt", served_by_the_stopped_instance=served_by_victim)
    assert served_by_victim > 0


def test_five_rolling_restarts_as_the_readme_says_lose_nothing(cluster):
    with Load(cluster) as load:
        time.sleep(1.0)
        for i in [0, 1, 2, 0, 1]:
            assert cluster.replace(i) == 0
            time.sleep(0.5)
        time.sleep(1.0)
    load.check("deployment-rolling-restarts.txt", restarts=5)


def test_prometheus_scrapes_the_request_counter(cluster):
    s = Server(env={"DATABASE_URL": cluster.bouncer.url(cluster.db_name),
                    "METRICS_ADDR": f"127.0.0.1:{free_port()}"}).start().wait_ready()
    prom = Prometheus([s.env["METRICS_ADDR"]])
    try:
        prom.start()
        assert s.request("GET", "/metrics").status == 404  # never on the public address
        for _ in range(7):
            assert s.request("GET", "/healthz").status == 200
        query = 'nps_http_requisicoes_total{rota="/healthz",metodo="GET",classe="2xx"}'
        deadline = time.monotonic() + 30
        result = []
        while time.monotonic() < deadline:
            try:
                result = prom.query(query)
            except OSError:
                result = []
            if result and result[0][1] == "7":
                break
            time.sleep(0.5)
        assert [v for _, v in result] == ["7"], result
    finally:
        prom.stop()
        s.stop()
