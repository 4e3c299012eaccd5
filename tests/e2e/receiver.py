"""A webhook receiver for the tests: Python's http.server on loopback, recording every POST."""
import hashlib
import hmac
import http.server
import json
import threading
import time


class Receiver:
    """Records each request (headers, body, arrival time) and answers `status`, after `delay`
    seconds; `hang` keeps the connection open without answering until the receiver stops;
    `cut` sends only the status line and closes."""

    def __init__(self, port=0, status=200, delay=0.0, hang=False, cut=False):
        self.status, self.delay, self.hang, self.cut = status, delay, hang, cut
        self.requests = []
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._port = port
        self.httpd = None
        self._serving = False

    @property
    def port(self):
        return self.httpd.server_address[1] if self.httpd else self._port

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}/hook/segredo-do-caminho"

    def bind(self):
        """Takes the port without listening on it: connections are refused (the receiver is
        down), and no other process can take the port meanwhile."""
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                n = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(n)
                with owner._lock:
                    owner.requests.append({"headers": {k.lower(): v for k, v in self.headers.items()},
                                           "body": body, "at": time.time()})
                if owner.hang:
                    owner._stop.wait()
                    return
                if owner.delay:
                    time.sleep(owner.delay)
                if owner.cut:
                    self.wfile.write(b"HTTP/1.1 %d OK\r\n" % owner.status)
                    self.wfile.flush()
                    self.close_connection = True
                    return
                self.send_response(owner.status)
                self.send_header("Content-Length", "2")
                self.end_headers()
                self.wfile.write(b"ok")

            def log_message(self, *a):
                pass

        class Server(http.server.ThreadingHTTPServer):
            allow_reuse_address = True
            daemon_threads = True

        self.httpd = Server(("127.0.0.1", self._port), Handler, bind_and_activate=False)
        self.httpd.server_bind()
        self._port = self.httpd.server_address[1]
        return self

    def start(self):
        if not self.httpd:
            self.bind()
        self._stop.clear()
        self.httpd.server_activate()
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self._serving = True
        return self

    def stop(self):
        self._stop.set()
        if self.httpd:
            if self._serving:
                self.httpd.shutdown()
            self.httpd.server_close()
            self.httpd = None
            self._serving = False

    def events(self):
        """The JSON bodies received so far, in arrival order."""
        with self._lock:
            return [json.loads(r["body"]) for r in self.requests]

    def ids(self):
        with self._lock:
            return [r["headers"].get("nps-evento-id") for r in self.requests]

    def wait_for(self, predicate, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if predicate(self):
                return True
            time.sleep(0.05)
        return predicate(self)


def signature_ok(secret, headers, body, tolerance=300):
    """Checks the Nps-Assinatura header as the README tells a receiver to."""
    parts = dict(p.split("=", 1) for p in headers["nps-assinatura"].split(","))
    t = parts["t"]
    if abs(time.time() - int(t)) > tolerance:
        return False
    mac = hmac.new(secret.encode(), t.encode() + b"." + body, hashlib.sha256).hexdigest()
    return hmac.compare_digest(mac, parts["v1"])
