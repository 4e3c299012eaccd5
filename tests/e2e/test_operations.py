"""What an operator relies on around the survey API: the readiness probe, forwarding headers
believed only from trusted proxies, the start-up checks of the secret and of the files the
widget needs, and the folder the server reads them from."""
import json
import time
import urllib.parse
import uuid

import psycopg2
import pytest

from harness import DEPLOY, Server
from test_resilience import own_cluster, pg  # noqa: F401 (own_cluster is a fixture)

SENHA = "senha-do-operador"
FORM = {"Content-Type": "application/x-www-form-urlencoded"}


def pedido(produto):
    return json.dumps({"produto_nome": produto, "inquilino_codigo": "T", "inquilino_nome": "I",
                       "usuario_codigo": uuid.uuid4().hex, "usuario_nome": "U"})


def wait_status(s, path, status, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if s.request("GET", path, timeout=5).status == status:
            return True
        time.sleep(0.05)
    return False


def test_readyz_follows_the_database_and_is_not_logged_per_probe(own_cluster):
    url = f"postgresql:///postgres?host={own_cluster}&user=postgres"
    s = Server(env={"DATABASE_URL": url}).start().wait_ready()
    try:
        r = s.request("GET", "/readyz")
        assert (r.status, r.body) == (200, b"")

        pg("pg_stop", own_cluster)
        stopped = time.monotonic()
        assert wait_status(s, "/readyz", 503, timeout=2), "still ready 2 s after the stop"
        assert s.request("GET", "/readyz").body == b"banco indisponivel"
        assert s.request("GET", "/healthz").status == 200  # liveness does not ask the database
        assert time.monotonic() - stopped < 4

        pg("pg_start", own_cluster, "throwaway")
        assert wait_status(s, "/readyz", 200, timeout=5)
        for _ in range(5):
            assert s.request("GET", "/readyz").status == 200
        time.sleep(0.1)
        # One line when readiness is lost and one when it is back; none per probe.
        assert [l for l in s.log_lines("http_request") if "path=/readyz" in l] == []
        lost = s.log_lines("prontidao perdida")
        assert len(lost) == 1 and "level=ERROR" in lost[0] and " err=" in lost[0]
        assert len(s.log_lines("prontidao recuperada")) == 1
    finally:
        s.stop()


def ip_real_of(database_url, rid, produto):
    with psycopg2.connect(database_url) as conn, conn.cursor() as cur:
        cur.execute(f"SELECT ip_real FROM nps_{produto} WHERE id=%s", (rid,))
        return cur.fetchone()[0]


@pytest.mark.parametrize("trusted", [True, False], ids=["trusted-proxy", "direct-client"])
def test_forwarding_headers_count_only_from_trusted_proxies(database_url, trusted):
    # The test connects from loopback: trusted by default, untrusted once the list leaves it out.
    env = {"DATABASE_URL": database_url, "SENHA_PAINEL": SENHA}
    if not trusted:
        env["PROXIES_CONFIAVEIS"] = "192.0.2.0/24, 2001:db8::/32"
    s = Server(env=env).start().wait_ready()
    try:
        produto = f"proxies_{uuid.uuid4().hex[:8]}"
        forged = {"X-Forwarded-For": "203.0.113.9", "X-Real-IP": "203.0.113.9"}
        rid = s.request("POST", "/api/u-zo.nps/pedido", body=pedido(produto), headers=forged).json()["id"]
        want = "203.0.113.9" if trusted else "127.0.0.1"
        assert ip_real_of(database_url, rid, produto) == want
        time.sleep(0.1)
        assert f"ip_real={want}" in s.log_lines("http_request")[-1]

        def login(ip, senha="errada", proto=None):
            h = {**FORM, "X-Forwarded-For": ip}
            if proto:
                h["X-Forwarded-Proto"] = proto
            return s.request("POST", "/painel/login", body=f"senha={urllib.parse.quote(senha)}",
                             headers=h)

        assert [login("198.51.100.1").status for _ in range(10)] == [401] * 10
        assert login("198.51.100.1").status == 429
        # Another claimed address is another client only when a trusted proxy says so.
        assert login("198.51.100.2").status == (401 if trusted else 429)

        ok = login("198.51.100.3", SENHA, proto="https")
        if trusted:
            assert ok.status == 302
            assert "; Secure" in ok.header("Set-Cookie")
            plain = login("198.51.100.4", SENHA, proto="http")
            assert "Secure" not in plain.header("Set-Cookie")
            sair = s.request("POST", "/painel/sair", headers={"X-Forwarded-Proto": "https"})
            assert "; Secure" in sair.header("Set-Cookie")
        else:
            assert ok.status == 429  # still limited: the claimed address is not believed
    finally:
        s.stop()


@pytest.mark.parametrize("segredo,linha", [
    ("coloque-aqui-64-digitos-de-openssl-rand-hex-32", "SEGREDO_PAINEL is the README's example"),
    ("a" * 64, "SEGREDO_PAINEL has too little variety to be random"),
], ids=["readme-example", "one-character"])
def test_a_known_or_uniform_secret_stops_start_up(database_url, segredo, linha):
    s = Server(env={"DATABASE_URL": database_url, "SEGREDO_PAINEL": segredo}).start()
    assert s.wait_exit(15) == 2
    assert s.stderr.startswith(linha) and "openssl rand -hex 32" in s.stderr
    assert segredo not in s.stderr + s.stdout
    assert "servidor_iniciado" not in s.stdout


def staged(tmp_path, static_files):
    (tmp_path / "web").mkdir()
    (tmp_path / "web" / "templates").symlink_to(DEPLOY / "web" / "templates")
    if static_files is not None:
        (tmp_path / "web" / "static").mkdir()
        for f in static_files:
            (tmp_path / "web" / "static" / f).symlink_to(DEPLOY / "web" / "static" / f)
    return tmp_path


@pytest.mark.parametrize("static_files,msg,missing", [
    (None, "web/static ausente", "web/static"),
    (["u-zo.nps.js"], "arquivo do widget ausente", "web/static/u-zo.nps.wasm"),
], ids=["no-static-folder", "no-wasm"])
def test_missing_widget_files_are_reported_at_start_up(tmp_path, database_url, static_files, msg,
                                                       missing):
    s = Server(env={"DATABASE_URL": database_url}, cwd=staged(tmp_path, static_files))
    s.start().wait_ready()
    try:
        time.sleep(0.1)
        lines = [l for l in s.log_lines() if "level=ERROR" in l]
        assert len(lines) == 1 and f'msg="{msg}" caminho={tmp_path / missing}' in lines[0]
        assert s.request("GET", "/healthz").status == 200  # the rest still serves
    finally:
        s.stop()


def test_the_base_directory_setting_replaces_the_working_directory(tmp_path, database_url):
    s = Server(env={"DATABASE_URL": database_url, "DIRETORIO_BASE": str(DEPLOY)}, cwd=tmp_path)
    s.start().wait_ready()
    try:
        assert s.request("GET", "/static/u-zo.nps.wasm").status == 200
        assert s.request("GET", "/").status == 200
        time.sleep(0.1)
        assert [l for l in s.log_lines() if "level=ERROR" in l] == []
    finally:
        s.stop()
    gone = Server(env={"DATABASE_URL": database_url, "DIRETORIO_BASE": str(tmp_path / "x")})
    assert gone.start().wait_exit(15) == 2
    assert gone.stderr.startswith(f"DIRETORIO_BASE: cannot enter {tmp_path / 'x'}: ")
