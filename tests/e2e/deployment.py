"""The pieces of a real deployment around the server: PgBouncer, nginx and Prometheus, each a
child process with its own folder, started and stopped by the tests."""
import os
import pathlib
import re
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.parse
import urllib.request

from harness import ROOT, free_port


def wait_port(port, proc, what, timeout=15):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if proc.poll() is not None:
            raise RuntimeError(f"{what} exited with {proc.returncode}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"{what} did not start listening on {port}")


def stop(proc, timeout=10):
    if proc and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def _folder(prefix, owner=None):
    # Below /tmp itself and readable by all: PgBouncer runs as an unprivileged user when we
    # are root, as PostgreSQL does.
    d = pathlib.Path(tempfile.mkdtemp(prefix=prefix))
    d.chmod(0o755)
    if owner and os.getuid() == 0:
        shutil.chown(d, owner)
    return d


class PgBouncer:
    """PgBouncer in transaction pooling mode in front of the unix-socket cluster `pg_dir`."""

    def __init__(self, pg_dir, pool_size=5):
        self.dir = _folder("nps-pgbouncer-", owner="postgres")
        self.port = free_port()
        (self.dir / "userlist.txt").write_text('"postgres" ""\n')
        (self.dir / "pgbouncer.ini").write_text(f"""[databases]
* = host={pg_dir}

[pgbouncer]
listen_addr = 127.0.0.1
listen_port = {self.port}
unix_socket_dir =
auth_type = trust
auth_file = {self.dir}/userlist.txt
pool_mode = transaction
default_pool_size = {pool_size}
max_client_conn = 500
logfile = {self.dir}/pgbouncer.log
""")
        for f in self.dir.iterdir():
            f.chmod(0o644)
        self.proc = None

    def url(self, database):
        return f"postgresql://postgres@127.0.0.1:{self.port}/{database}"

    def start(self):
        cmd = ["pgbouncer", str(self.dir / "pgbouncer.ini")]
        if os.getuid() == 0:
            cmd[1:1] = ["-u", "postgres"]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_port(self.port, self.proc, "pgbouncer")
        return self

    def stop(self):
        stop(self.proc)
        shutil.rmtree(self.dir, ignore_errors=True)


def readme_nginx_example():
    """The nginx example of the README's deployment section, as operators would copy it."""
    text = (ROOT / "README.md").read_text()
    m = re.search(r"```nginx\n(.*?)```", text, re.S)
    assert m, "README.md has no nginx example"
    return m.group(1)


class Nginx:
    """nginx with the README's example configuration, pointed at `backends` (ports)."""

    def __init__(self, backends):
        self.dir = _folder("nps-nginx-")
        self.port = free_port()
        example = readme_nginx_example()
        servers = re.findall(r"^\s*server 127\.0\.0\.1:\d+[^;]*;$", example, re.M)
        assert len(servers) == len(backends), "the example lists one server per instance"
        for line, port in zip(servers, backends):
            example = example.replace(line, re.sub(r":\d+", f":{port}", line, count=1), 1)
        example = re.sub(r"listen \d+;", f"listen 127.0.0.1:{self.port};", example)
        (self.dir / "nginx.conf").write_text(f"""daemon off;
worker_processes 2;
pid {self.dir}/nginx.pid;
error_log {self.dir}/error.log;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  client_body_temp_path {self.dir}/body;
  proxy_temp_path {self.dir}/proxy;
  fastcgi_temp_path {self.dir}/fastcgi;
  uwsgi_temp_path {self.dir}/uwsgi;
  scgi_temp_path {self.dir}/scgi;
{example}
}}
""")
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen(["nginx", "-p", str(self.dir), "-c", str(self.dir / "nginx.conf")],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_port(self.port, self.proc, "nginx")
        return self

    def stop(self):
        stop(self.proc)
        shutil.rmtree(self.dir, ignore_errors=True)


class Prometheus:
    """A Prometheus server that scrapes `targets` ("host:port") every second."""

    def __init__(self, targets):
        self.dir = _folder("nps-prometheus-")
        self.port = free_port()
        quoted = ", ".join(f'"{t}"' for t in targets)
        (self.dir / "prometheus.yml").write_text(f"""global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: nps
    static_configs:
      - targets: [{quoted}]
""")
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen(
            ["prometheus", f"--config.file={self.dir}/prometheus.yml",
             f"--storage.tsdb.path={self.dir}/data", f"--web.listen-address=127.0.0.1:{self.port}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_port(self.port, self.proc, "prometheus", timeout=30)
        return self

    def query(self, expr):
        """The vector result of an instant query: a list of (labels, value as text)."""
        import json
        url = f"http://127.0.0.1:{self.port}/api/v1/query?" + urllib.parse.urlencode({"query": expr})
        with urllib.request.urlopen(url, timeout=5) as resp:
            data = json.load(resp)
        assert data["status"] == "success", data
        return [(r["metric"], r["value"][1]) for r in data["data"]["result"]]

    def stop(self):
        stop(self.proc)
        shutil.rmtree(self.dir, ignore_errors=True)
