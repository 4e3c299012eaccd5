"""Starting the server binary and talking raw HTTP to it."""
import http.client
import os
import pathlib
import signal
import socket
import subprocess
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
# The server binary in its staged tree, which holds the files it reads from its working
# directory: web/ with the built widget module, and README.md.
BIN = pathlib.Path(os.environ.get("NPS_BIN", ROOT / "build" / "deploy" / "nps-server"))
DEPLOY = BIN.parent
ARTIFACTS = ROOT / "build" / "artifacts"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """The server binary as a child process with its own port, environment and folder."""

    def __init__(self, env=None, cwd=None, port=None, inherit_env=False):
        self.port = port or free_port()
        self.cwd = str(cwd or DEPLOY)
        base = dict(os.environ) if inherit_env else {"PATH": os.environ.get("PATH", ""), "TZ": "UTC"}
        self.env = {**base, "ADDR": f"127.0.0.1:{self.port}", **(env or {})}
        self.env = {k: v for k, v in self.env.items() if v is not None}
        self.bin = str(BIN)
        self.proc = None
        self._out = tempfile.TemporaryFile()
        self._err = tempfile.TemporaryFile()

    @property
    def base(self):
        return f"http://127.0.0.1:{self.port}"

    def start(self):
        self.proc = subprocess.Popen([self.bin], cwd=self.cwd, env=self.env,
                                     stdout=self._out, stderr=self._err, stdin=subprocess.DEVNULL)
        return self

    def wait_ready(self, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError(f"server exited {self.proc.returncode}:\n{self.stdout}\n{self.stderr}")
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                    return self
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("server did not start listening")

    def wait_exit(self, timeout=15):
        return self.proc.wait(timeout=timeout)

    def signal(self, sig):
        self.proc.send_signal(sig)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def _read(self, f):
        f.flush()
        f.seek(0)
        return f.read().decode("utf-8", "replace")

    @property
    def stdout(self):
        return self._read(self._out)

    @property
    def stderr(self):
        return self._read(self._err)

    def log_lines(self, msg=None):
        lines = [l for l in self.stdout.splitlines() if l]
        if msg is not None:
            lines = [l for l in lines if f" msg={msg} " in l + " " or f' msg="{msg}" ' in l + " "]
        return lines

    def request(self, method, path, body=None, headers=None, timeout=20):
        return http_request(self.port, method, path, body=body, headers=headers, timeout=timeout)


class Response:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # list of (name, value) as sent
        self.body = body

    def header(self, name):
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None

    def header_all(self, name):
        return [v for k, v in self.headers if k.lower() == name.lower()]

    @property
    def text(self):
        return self.body.decode("utf-8")

    def json(self):
        import json
        return json.loads(self.body)


def http_request(port, method, path, body=None, headers=None, timeout=20):
    """One request on a new connection; the body is returned exactly as sent (no decoding)."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    if isinstance(body, str):
        body = body.encode()
    conn.request(method, path, body=body, headers=headers or {})
    resp = conn.getresponse()
    data = resp.read()
    out = Response(resp.status, resp.getheaders(), data)
    conn.close()
    return out
