"""What an operator relies on around the survey API: the readiness probe, forwarding headers
believed only from trusted proxies, the start-up checks of the secret and of the files the
widget needs, and the folder the server reads them from."""
import http.client
import json
import re
import shutil
import ssl
import subprocess
import time
import urllib.parse
import uuid

import psycopg2
import pytest

from deployment import _folder, stop, wait_port
from harness import BIN, DEPLOY, ROOT, Server, free_port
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


# A value for each setting of the README that can never work, with the text the refusal
# starts with. Settings that take any value have none.
BAD_SETTINGS = {
    "ADDR": [("nonsense", "ADDR invalid: address nonsense: missing port"),
             (":99999", "ADDR invalid: address 99999: invalid port"),
             (":abc", "ADDR invalid: lookup tcp/abc: unknown port"),
             ("127.0.0.1:", "ADDR invalid: address 127.0.0.1:: missing port")],
    "DATABASE_URL": [("notaurl", "DATABASE_URL invalid: ")],
    "SENHA_PAINEL": [],
    "SEGREDO_PAINEL": [("curto", "SEGREDO_PAINEL too short")],
    "API_TOKENS": [("sem-hash", "API_TOKENS invalid")],
    "RETENCAO_DIAS": [("0", "RETENCAO_DIAS must be")],
    "RETENCAO_AUDITORIA_DIAS": [("0", "RETENCAO_AUDITORIA_DIAS must be")],
    "RETENCAO_INTERVALO": [("10m", "RETENCAO_INTERVALO must be")],
    "METRICS_ADDR": [("nonsense", "METRICS_ADDR invalid: "),
                     (":{port}", "METRICS_ADDR must differ from ADDR")],
    "PROXIES_CONFIAVEIS": [("1.2.3.4/8", "PROXIES_CONFIAVEIS: network with bits set"),
                           ("localhost", "PROXIES_CONFIAVEIS: not an address")],
    "POOL_CONEXOES": [("0", "POOL_CONEXOES must be")],
    "DIRETORIO_BASE": [("/nonexistent", "DIRETORIO_BASE: cannot enter /nonexistent"),
                       ("/tmp", "DIRETORIO_BASE: /tmp holds no web/templates")],
    "WEBHOOKS_ARQUIVO": [("/nonexistent.json", "WEBHOOKS_ARQUIVO: ")],
    "ZONA_PAINEL": [("Marte/Olimpo", "ZONA_PAINEL is not a time zone")],
    "DRENAGEM_SEGUNDOS": [("9", "DRENAGEM_SEGUNDOS must be")],
    "DATABASE_URL_NOTIFICACOES": [("notaurl", "DATABASE_URL_NOTIFICACOES invalid: ")],
    "MEMORIA_RECUSAS": [("-1", "MEMORIA_RECUSAS must be"), ("mil", "MEMORIA_RECUSAS must be")],
    "URL_PAINEL": [("nps.exemplo.com.br", "URL_PAINEL must be"), ("https://x/?a=1", "URL_PAINEL must be")],
    "ACOMPANHAMENTO_DIAS": [("0", "ACOMPANHAMENTO_DIAS must be")],
    "DATABASE_URL_LEITURA": [("notaurl", "DATABASE_URL_LEITURA invalid: ")],
    "LEITURA_ATRASO_MAXIMO": [("0", "LEITURA_ATRASO_MAXIMO must be")],
    "OIDC_EMISSOR": [("http://login.exemplo.com", "OIDC_EMISSOR must be")],
    # Alone, without the issuer they belong to.
    "OIDC_URL_RETORNO": [("https://nps.exemplo.com/painel/sso/retorno", "OIDC_EMISSOR is missing")],
    "OIDC_CRIAR_CONTAS": [("leitor", "OIDC_EMISSOR is missing")],
    "ESPERA_ATIVA_MICROSSEGUNDOS": [("1001", "ESPERA_ATIVA_MICROSSEGUNDOS must be"),
                                    ("100us", "ESPERA_ATIVA_MICROSSEGUNDOS must be")],
}


def readme_settings():
    text = (ROOT / "README.md").read_text()
    section = text.split("\n## Configuração\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"^- `([A-Z_]+)`:", section, re.M)


def test_every_setting_of_the_readme_refuses_a_bad_value_naming_it(database_url):
    listed = readme_settings()
    assert sorted(listed) == sorted(BAD_SETTINGS), "a setting of the README has no row here"
    servers = []
    for name, rows in BAD_SETTINGS.items():
        for value, starts in rows:
            s = Server(env={"DATABASE_URL": database_url})
            s.env[name] = value.format(port=s.port)
            servers.append((name, value, starts, s.start()))
    for name, value, starts, s in servers:
        assert s.wait_exit(15) == 2, (name, value, s.stdout, s.stderr)
        assert s.stderr.startswith(starts), (name, value, s.stderr)
        assert "servidor_iniciado" not in s.stdout


def test_a_role_without_the_right_to_create_the_extension_is_refused_for_good(database_url):
    admin = psycopg2.connect(database_url.replace("/" + database_url.split("/")[3].split("?")[0] + "?",
                                                  "/postgres?", 1))
    admin.autocommit = True
    banco = "sem_direito_" + uuid.uuid4().hex[:8]
    with admin.cursor() as cur:
        cur.execute("DO $$BEGIN CREATE ROLE nps_sem_direito LOGIN; "
                    "EXCEPTION WHEN duplicate_object THEN NULL; END$$")
        cur.execute(f"CREATE DATABASE {banco}")
    admin.close()
    url = database_url.replace("/" + database_url.split("/")[3].split("?")[0] + "?", f"/{banco}?", 1)
    url = url.replace("user=postgres", "user=nps_sem_direito")
    s = Server(env={"DATABASE_URL": url}).start()
    assert s.wait_exit(15) == 2
    assert re.search(r'level=INFO msg="ensure pgcrypto: permission denied .*DATABASE_URL', s.stdout), \
        s.stdout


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


def readme_https_nginx(backend, http_port, https_port, cert, key):
    """The README's HTTPS example with its upstream, on test ports and a self-signed certificate."""
    blocks = re.findall(r"```nginx\n(.*?)```", (ROOT / "README.md").read_text(), re.S)
    assert len(blocks) >= 2, "README.md has no HTTPS example for nginx"
    upstream = re.search(r"^upstream nps \{.*?^\}", blocks[0], re.S | re.M).group(0)
    upstream = re.sub(r"server 127\.0\.0\.1:\d+", f"server 127.0.0.1:{backend}", upstream)
    https = blocks[1].replace("listen 80;", f"listen 127.0.0.1:{http_port};")
    https = https.replace("listen 443 ssl;", f"listen 127.0.0.1:{https_port} ssl;")
    https = re.sub(r"ssl_certificate\s+\S+;", f"ssl_certificate {cert};", https)
    https = re.sub(r"ssl_certificate_key\s+\S+;", f"ssl_certificate_key {key};", https)
    d = _folder("nps-nginx-tls-")
    (d / "nginx.conf").write_text(f"""daemon off;
pid {d}/nginx.pid;
error_log {d}/error.log;
events {{ worker_connections 64; }}
http {{
  access_log off;
  client_body_temp_path {d}/body;
  proxy_temp_path {d}/proxy;
  fastcgi_temp_path {d}/fastcgi;
  uwsgi_temp_path {d}/uwsgi;
  scgi_temp_path {d}/scgi;
{upstream}
{https}
}}
""")
    return d, subprocess.Popen(["nginx", "-p", str(d), "-c", str(d / "nginx.conf")],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def test_the_readme_https_example_secures_the_panel_cookie(tmp_path, database_url):
    cert, key = tmp_path / "cert.pem", tmp_path / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=nps.exemplo.com.br", "-keyout", str(key), "-out", str(cert)],
                   check=True, capture_output=True)
    s = Server(env={"DATABASE_URL": database_url, "SENHA_PAINEL": SENHA}).start().wait_ready()
    http_port, https_port = free_port(), free_port()
    nginx_dir, nginx = readme_https_nginx(s.port, http_port, https_port, cert, key)
    tls = ssl.create_default_context(cafile=str(cert))
    tls.check_hostname = False  # the certificate names the example's host, not 127.0.0.1
    try:
        wait_port(https_port, nginx, "nginx")
        plain = http.client.HTTPConnection("127.0.0.1", http_port, timeout=10)
        plain.request("GET", "/painel/login")
        r = plain.getresponse()
        assert r.status == 301 and r.getheader("Location").startswith("https://")

        def https(method, path, body=None, headers=None):
            conn = http.client.HTTPSConnection("127.0.0.1", https_port, timeout=10, context=tls)
            conn.request(method, path, body=body, headers=headers or {})
            resp = conn.getresponse()
            return resp, resp.read()

        login, _ = https("POST", "/painel/login", f"senha={SENHA}", FORM)
        assert login.status == 302
        assert "; Secure" in login.getheader("Set-Cookie")
        # The proxy overwrites what the client claims, so the instance records nginx's peer.
        produto = f"tls_{uuid.uuid4().hex[:8]}"
        r, body = https("POST", "/api/u-zo.nps/pedido", pedido(produto),
                        {"X-Forwarded-For": "203.0.113.9", "X-Real-IP": "203.0.113.9",
                         "True-Client-IP": "203.0.113.9"})
        assert r.status == 200
        assert ip_real_of(database_url, json.loads(body)["id"], produto) == "127.0.0.1"
    finally:
        stop(nginx)
        shutil.rmtree(nginx_dir, ignore_errors=True)
        s.stop()


def test_a_socket_passed_by_systemd_keeps_connections_waiting_across_a_restart(database_url):
    """The test holds the listening socket as systemd's socket unit would, and passes it to
    each process as descriptor 3 (LISTEN_FDS, LISTEN_PID): a request sent while no process
    runs waits in the listen queue and is answered by the next one."""
    import signal
    import socket
    holder = socket.socket()
    holder.bind(("127.0.0.1", 0))
    holder.listen(128)
    port = holder.getsockname()[1]
    unused = free_port()

    def activated():
        s = Server(env={"DATABASE_URL": database_url, "ADDR": f"127.0.0.1:{unused}",
                        "DRENAGEM_SEGUNDOS": "1"})
        fd = holder.fileno()
        s.proc = subprocess.Popen(
            ["/bin/bash", "-c", f'exec 3<&{fd} {fd}<&-; LISTEN_PID=$$ LISTEN_FDS=1 '
                              f'LISTEN_FDNAMES=http exec "$0"', str(BIN)],
            cwd=s.cwd, env=s.env, stdout=s._out, stderr=s._err, stdin=subprocess.DEVNULL,
            pass_fds=(fd,))
        deadline = time.monotonic() + 15
        while not s.log_lines("servidor_iniciado"):
            assert s.proc.poll() is None and time.monotonic() < deadline, s.stdout + s.stderr
            time.sleep(0.02)
        return s

    def ask(conn):
        conn.request("GET", "/readyz")
        r = conn.getresponse()
        return r.status, r.read()

    first = activated()
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    assert ask(conn) == (200, b"")
    first.signal(signal.SIGTERM)
    # Draining: still answered, ready no more, and the connection closed after the answer.
    deadline = time.monotonic() + 5
    while (status := ask(conn))[0] == 200 and time.monotonic() < deadline:
        conn.close()
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    assert status == (503, b"encerrando")
    assert conn.sock is None  # Connection: close
    assert first.wait_exit(15) == 0
    with socket.socket() as probe:  # ADDR was never bound
        assert probe.connect_ex(("127.0.0.1", unused)) != 0

    waiting = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    waiting.request("GET", "/healthz")  # nobody serves the socket now: it waits in the queue
    second = activated()
    try:
        resp = waiting.getresponse()
        assert resp.status == 200
        assert f"msg=servidor_iniciado addr=127.0.0.1:{port} socket=systemd" in second.stdout
    finally:
        second.stop()
        holder.close()
