"""The metrics address of the real server: the request series it shows and the process figures."""
import re
import time

from harness import Server, free_port, http_request

SERIE = re.compile(r'^nps_http_requisicoes_total\{classe="(\w+)",metodo="(\w+)",rota="([^"]*)"\} (\S+)$')


def series(texto):
    return {(m[3], m[2], m[1]): float(m[4]) for m in map(SERIE.match, texto.splitlines()) if m}


def valor(texto, nome):
    m = re.search(rf"^{nome} (\S+)$", texto, re.M)
    assert m, f"{nome} missing"
    return float(m[1])


def test_request_series_and_process_metrics(database_url):
    porta = free_port()
    s = Server(env={"DATABASE_URL": database_url, "SENHA_PAINEL": "senha-de-teste",
                    "METRICS_ADDR": f"127.0.0.1:{porta}"}).start().wait_ready()
    try:
        inicio = http_request(porta, "GET", "/metrics").text
        antes = series(inicio)
        assert s.request("GET", "/painel").status == 302
        assert s.request("GET", "/painel/").status == 302
        assert s.request("OPTIONS", "/api/u-zo.nps/pedido").status == 204
        assert s.request("OPTIONS", "/api/u-zo.nps/p/1").status == 204
        assert s.request("HEAD", "/api/u-zo.nps/pedido").status == 405
        assert s.request("HEAD", "/healthz").status == 200
        assert s.request("GET", "/nada").status == 404
        texto = http_request(porta, "GET", "/metrics").text
        pid = s.proc.pid
        with open(f"/proc/{pid}/status") as f:
            status = dict(line.split(":", 1) for line in f)
        with open(f"/proc/{pid}/limits") as f:
            limite = int(next(line for line in f if line.startswith("Max open files")).split()[3])
    finally:
        s.stop()

    # Before any request: every class of each route's own methods at 0, nothing else.
    assert antes[("/painel", "GET", "2xx")] == 0
    assert antes[("/api/u-zo.nps/pedido", "POST", "5xx")] == 0
    assert antes[("/api/u-zo.nps/{produto}/{id}", "PATCH", "4xx")] == 0
    assert not [k for k in antes if k[0] in ("nenhuma", "/painel/")]
    # Catch-alls such as /static/* take every method, the probes HEAD; other routes neither.
    assert not [k for k in antes if k[1] in ("OPTIONS", "HEAD") and not k[0].endswith("*")
                and (k[0], k[1]) not in (("/healthz", "HEAD"), ("/readyz", "HEAD"))]
    assert ("/healthz", "POST", "2xx") not in antes

    depois = series(texto)
    assert depois[("/painel", "GET", "3xx")] == 2  # "/painel" and "/painel/" are one route
    assert depois[("/api/u-zo.nps/pedido", "OPTIONS", "2xx")] == 1
    assert depois[("/api/u-zo.nps/{produto}/{id}", "OPTIONS", "2xx")] == 1
    assert depois[("nenhuma", "HEAD", "4xx")] == 1
    assert depois[("/healthz", "HEAD", "2xx")] == 1
    assert depois[("nenhuma", "GET", "4xx")] == 1
    assert not [k for k in depois if k[0] == "/painel/"]
    assert not [k for k in depois if k[0] == "nenhuma" and k[2] != "4xx"]

    # Durations under the base unit's name, and under the old one for one release.
    for nome in ("nps_http_duracao_seconds", "nps_http_duracao_segundos"):
        assert f'{nome}_count{{rota="/painel"}} 2' in texto
        assert f"# TYPE {nome} histogram" in texto

    # The process figures, against what the kernel tells about the same process.
    rss = int(status["VmRSS"].split()[0]) * 1024
    assert abs(valor(texto, "process_resident_memory_bytes") - rss) < 0.2 * rss
    vm = int(status["VmSize"].split()[0]) * 1024
    assert abs(valor(texto, "process_virtual_memory_bytes") - vm) < 0.2 * vm
    assert valor(texto, "process_max_fds") == limite
    assert 5 <= valor(texto, "process_open_fds") < limite
    assert 0 <= valor(texto, "process_cpu_seconds_total") < 60
    assert time.time() - 120 < valor(texto, "process_start_time_seconds") <= time.time() + 1
