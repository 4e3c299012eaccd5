"""Webhooks end to end: the real server delivering to a real receiver (receiver.py)."""
import collections
import json
import os
import re
import signal
import tempfile
import time
import urllib.parse
import uuid

import psycopg2
import pytest

from conftest import create_database
from harness import Server, free_port, http_request
from receiver import Receiver, signature_ok
from test_resilience import own_cluster, pg  # noqa: F401 (a fixture)

SEGREDO = "segredo-de-assinatura-0123456789"
SENHA = "senha-do-painel"


def destino(nome, receiver, **over):
    d = {"nome": nome, "url": receiver.url, "segredo": SEGREDO, "http_loopback": True,
         "tempo_limite_s": 2}
    d.update(over)
    return d


def config_file(destinos, **over):
    cfg = {"espera_inicial_s": 0.2, "espera_maxima_s": 1, "destinos": destinos}
    cfg.update(over)
    fd, path = tempfile.mkstemp(suffix=".json")
    with os.fdopen(fd, "w") as f:
        json.dump(cfg, f)
    return path


def start(database_url, cfg_path, **env):
    s = Server(env={"DATABASE_URL": database_url, "WEBHOOKS_ARQUIVO": cfg_path,
                    "SENHA_PAINEL": SENHA, **env})
    return s.start().wait_ready()


def answer(server, nota, justificativa="", inquilino="T1", produto="Gestão Fácil", usuario=None):
    """A survey request finished with `nota`; gives the record id."""
    body = {"produto_nome": produto, "inquilino_codigo": inquilino, "inquilino_nome": "Tenant",
            "usuario_codigo": usuario or f"u-{uuid.uuid4().hex[:8]}", "usuario_nome": "Fulana",
            "usuario_email": "fulana@exemplo.com", "usuario_telefone": "+55 11 5555-0000"}
    r = server.request("POST", "/api/u-zo.nps/pedido", body=json.dumps(body))
    assert r.status == 200 and r.json()["pode_abrir"], r.body
    rid = r.json()["id"]
    r = patch(server, r.json()["produto"], rid,
              {"nota": nota, "justificativa": justificativa, "finalizar": True})
    assert r.status == 200, r.body
    return rid


def patch(server, produto, rid, body):
    return server.request("PATCH", f"/api/u-zo.nps/{produto}/{rid}", body=json.dumps(body))


def by_record(receiver):
    return {e["dados"]["registro_id"]: e for e in receiver.events()}


@pytest.fixture
def dburl():
    return create_database("wh")


@pytest.fixture
def receivers():
    made = []

    def make(**kw):
        r = Receiver(**kw).start()
        made.append(r)
        return r

    yield make
    for r in made:
        r.stop()


@pytest.fixture
def servers():
    made = []
    yield made
    for s in made:
        s.stop()


def test_finished_answer_arrives_once_signed_and_filtered(dburl, receivers, servers):
    todas, detratores = receivers(), receivers()
    cfg = config_file([destino("todas", todas), destino("detratores", detratores, filtro="detratores")])
    s = start(dburl, cfg)
    servers.append(s)

    seis = answer(s, 6, "demorou <muito> & caro")
    sete = answer(s, 7)
    assert todas.wait_for(lambda r: len(r.requests) >= 2)
    assert detratores.wait_for(lambda r: len(r.requests) >= 1)

    req = next(r for r in todas.requests if json.loads(r["body"])["dados"]["registro_id"] == seis)
    assert signature_ok(SEGREDO, req["headers"], req["body"])
    assert not signature_ok("outro-segredo-qualquer-000", req["headers"], req["body"])
    assert req["headers"]["content-type"] == "application/json"
    ev = json.loads(req["body"])
    assert req["headers"]["nps-evento-id"] == ev["id"]
    assert ev["tipo"] == "resposta.finalizada"
    d = ev["dados"]
    assert (d["produto"], d["produto_nome"], d["nota"], d["grupo"]) == ("gestao_facil", "Gestão Fácil", 6, "detrator")
    assert d["justificativa"] == "demorou <muito> & caro"
    assert d["inquilino"] == {"codigo": "T1", "nome": "Tenant"}
    assert d["usuario"]["nome"] == "Fulana" and d["usuario"]["codigo"].startswith("u-")
    assert "nota_anterior" not in d
    for k in ("pedido_criado_em", "respondido_em", "atualizado_em"):
        assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", d[k]), (k, d[k])
    assert "fulana@exemplo.com" not in req["body"].decode() and "5555" not in req["body"].decode()

    assert set(by_record(detratores)) == {seis}, "a 6 is a detractor's score, a 7 is not"

    # Finishing again changes nothing: no event. Changing the score of a finished answer does.
    assert patch(s, "gestao_facil", sete, {"finalizar": True}).status == 200
    assert patch(s, "gestao_facil", sete, {"nota": 3}).status == 200
    assert todas.wait_for(lambda r: len(r.requests) >= 3)
    assert detratores.wait_for(lambda r: len(r.requests) >= 2), "now a detractor's score"
    upd = todas.events()[-1]
    assert upd["tipo"] == "resposta.atualizada" and upd["dados"]["registro_id"] == sete
    assert (upd["dados"]["nota"], upd["dados"]["nota_anterior"]) == (3, 7)
    time.sleep(1.5)
    ids = todas.ids()
    assert len(ids) == 3 == len(set(ids)), "each event once"
    assert len(detratores.requests) == 2

    lines = s.log_lines("webhook_entregue")
    assert len(lines) == 5 and all("destino=" in l and "evento=" in l for l in lines)
    assert SEGREDO not in s.stdout and "segredo-do-caminho" not in s.stdout


def test_a_0_on_the_0_10_scale_is_a_detractors_event(dburl, receivers, servers):
    todas, detratores = receivers(), receivers()
    cfg = config_file([destino("todas", todas), destino("detratores", detratores, filtro="detratores")])
    s = start(dburl, cfg)
    servers.append(s)
    conn = psycopg2.connect(dburl)
    conn.autocommit = True
    with conn.cursor() as cur:
        cur.execute("INSERT INTO uzonps_config_produto (produto, escala) VALUES ('escala_zero', '0-10')")
    conn.close()
    zero = answer(s, 0, produto="Escala Zero")
    sete = answer(s, 7, produto="Escala Zero")
    assert todas.wait_for(lambda r: len(r.requests) >= 2)
    assert detratores.wait_for(lambda r: len(r.requests) >= 1)
    d = by_record(todas)[zero]["dados"]
    assert (d["produto"], d["nota"], d["grupo"]) == ("escala_zero", 0, "detrator")
    assert by_record(todas)[sete]["dados"]["grupo"] == "neutro"
    time.sleep(0.5)
    assert set(by_record(detratores)) == {zero}


def test_chat_format_is_a_valid_incoming_webhook_body(dburl, receivers, servers):
    chat = receivers()
    cfg = config_file([{"nome": "chat", "url": chat.url, "formato": "chat", "http_loopback": True}])
    s = start(dburl, cfg)
    servers.append(s)
    answer(s, 2, 'ruim <!channel> & "pior"\nsegunda linha <https://x.example|clique>')
    assert chat.wait_for(lambda r: len(r.requests) == 1)
    req = chat.requests[0]
    body = json.loads(req["body"])
    assert list(body) == ["text"]
    text = body["text"]
    assert "nota 2 (detrator)" in text and "Gestão Fácil" in text and "Tenant (T1)" in text
    assert "Fulana" in text
    assert "&lt;!channel&gt; &amp; \"pior\"\nsegunda linha &lt;https://x.example|clique&gt;" in text
    assert "<" not in text and ">" not in text
    assert "nps-assinatura" not in req["headers"], "no secret, no signature"


def test_receiver_down_for_30_seconds_gets_every_event_once_after(dburl, receivers, servers):
    rec = Receiver().bind()  # its port refuses connections until it starts
    cfg = config_file([destino("crm", rec)], espera_maxima_s=2)
    s = start(dburl, cfg)
    servers.append(s)
    ids = [answer(s, n % 10 + 1) for n in range(20)]
    time.sleep(30)
    assert len(s.log_lines("webhook_falhou")) >= 20
    rec.start()
    try:
        assert rec.wait_for(lambda r: len(set(by_record(r))) == 20, timeout=30)
        time.sleep(1.5)
        assert set(by_record(rec)) == set(ids)
        got = rec.ids()
        assert len(got) == len(set(got)) == 20, collections.Counter(got).most_common(3)
    finally:
        rec.stop()


def test_kill_9_mid_delivery_then_restart_delivers_every_event(dburl, receivers, servers):
    slow = receivers(delay=1.0)
    cfg = config_file([destino("lento", slow, tempo_limite_s=1.5, concorrencia=4)])
    s = start(dburl, cfg)
    ids = [answer(s, 9) for _ in range(12)]
    assert slow.wait_for(lambda r: len(r.requests) >= 1)
    s.proc.send_signal(signal.SIGKILL)
    s.proc.wait()
    s2 = start(dburl, cfg)
    servers.append(s2)
    # In-flight attempts lost with the process go again once their leases (12.5 s here) end.
    assert slow.wait_for(lambda r: set(by_record(r)) == set(ids), timeout=60)
    counts = collections.Counter(slow.ids())
    assert all(n <= 2 for n in counts.values()), "a copy only for what was in flight"
    assert any(n == 2 for n in counts.values()), "the attempts the kill cut short went again"


def test_a_database_restart_mid_delivery_loses_no_event(own_cluster, receivers, servers):
    url = f"postgresql:///postgres?host={own_cluster}&user=postgres"
    slow = receivers(delay=0.5)
    s = start(url, config_file([destino("lento", slow, concorrencia=2)]))
    servers.append(s)
    ids = [answer(s, 3) for _ in range(16)]
    assert slow.wait_for(lambda r: len(r.requests) >= 1)
    pg("pg_stop", own_cluster)
    time.sleep(3)
    pg("pg_start", own_cluster, "throwaway")
    assert slow.wait_for(lambda r: set(by_record(r)) == set(ids), timeout=60)
    counts = collections.Counter(slow.ids())
    assert all(n <= 2 for n in counts.values()), counts.most_common(3)
    assert any("erro ao" in l for l in s.log_lines() if "level=ERROR" in l), "the outage was seen"


def test_three_instances_deliver_each_event_once(dburl, receivers, servers):
    rec = receivers()
    cfg = config_file([destino("crm", rec, concorrencia=2)])
    for _ in range(3):
        servers.append(start(dburl, cfg))
    ids = [answer(servers[i % 3], 10) for i in range(60)]
    assert rec.wait_for(lambda r: len(set(by_record(r))) == 60, timeout=30)
    time.sleep(1.5)
    assert set(by_record(rec)) == set(ids)
    got = rec.ids()
    assert len(got) == len(set(got)), collections.Counter(got).most_common(3)
    senders = {s.port: len(s.log_lines("webhook_entregue")) for s in servers}
    assert sum(senders.values()) == 60


def test_a_hanging_receiver_costs_only_its_own_deliveries(dburl, receivers, servers):
    hanging, ok = receivers(hang=True), receivers()
    cfg = config_file([destino("pendurado", hanging, tempo_limite_s=10, concorrencia=2),
                       destino("normal", ok)])
    s = start(dburl, cfg)
    servers.append(s)
    ids = [answer(s, 5) for _ in range(20)]  # every request and answer succeeds meanwhile
    assert ok.wait_for(lambda r: set(by_record(r)) == set(ids), timeout=15)
    assert len(hanging.requests) <= 2, "its own connections, nothing more"
    with psycopg2.connect(dburl) as c, c.cursor() as cur:
        cur.execute("SELECT count(*) FROM uzonps_webhook_entregas"
                    " WHERE destino='pendurado' AND estado='pendente'")
        assert cur.fetchone()[0] == 20


def test_an_answer_cut_after_its_status_line_is_retried_not_delivered(dburl, receivers, servers):
    rec = receivers(cut=True)
    s = start(dburl, config_file([destino("cortado", rec)]))
    servers.append(s)
    rid = answer(s, 9)
    assert rec.wait_for(lambda r: len(r.requests) >= 2, timeout=15), "retried"

    def estados():
        with psycopg2.connect(dburl) as c, c.cursor() as cur:
            cur.execute("SELECT estado FROM uzonps_webhook_entregas WHERE destino='cortado'")
            return [row[0] for row in cur.fetchall()]

    assert estados() == ["pendente"]
    rec.cut = False
    assert rec.wait_for(lambda r: estados() == ["entregue"], timeout=15)
    assert by_record(rec)[rid]["dados"]["registro_id"] == rid


def panel_login(server):
    r = server.request("POST", "/painel/login", body=f"senha={urllib.parse.quote(SENHA)}",
                       headers={"Content-Type": "application/x-www-form-urlencoded"})
    return r.header("Set-Cookie").split(";")[0]


def test_dead_delivery_shows_in_the_panel_and_retries(dburl, receivers, servers):
    rec = receivers(status=500)
    metrics = f"127.0.0.1:{free_port()}"
    url = f"http://user:senha-na-url@127.0.0.1:{rec.port}/hook/segredo-do-caminho?token=abc"
    cfg = config_file([destino("falho", rec, url=url)], desistir_apos_s=1)
    s = start(dburl, cfg, METRICS_ADDR=metrics)
    servers.append(s)
    rid = answer(s, 4)
    assert s.request("GET", "/painel/webhooks").status == 302, "guarded like the panel"

    def dead():
        with psycopg2.connect(dburl) as c, c.cursor() as cur:
            cur.execute("SELECT evento_id FROM uzonps_webhook_entregas WHERE estado='morta'")
            row = cur.fetchone()
            return row and str(row[0])

    assert rec.wait_for(lambda r: dead(), timeout=15)
    evento = dead()
    warns = [l for l in s.log_lines("webhook_falhou") if "level=WARN" in l]
    assert warns and "morta=true" in warns[-1] and "status=500" in warns[-1]
    assert SEGREDO not in s.stdout and "senha-na-url" not in s.stdout

    cookie = panel_login(s)
    page = s.request("GET", "/painel/webhooks", headers={"Cookie": cookie})
    assert page.status == 200 and page.header("Cache-Control") == "no-store"
    html = page.text
    assert "http://127.0.0.1:%d/…" % rec.port in html
    for secret in (SEGREDO, "senha-na-url", "segredo-do-caminho", "token=abc", "user:"):
        assert secret not in html, secret
    assert evento in html and "Reenviar" in html and "HTTP 500" in html

    m = http_request(int(metrics.split(":")[1]), "GET", "/metrics").text
    assert re.search(r'nps_webhook_entregas_total\{destino="falho",resultado="morta"\} 1', m)
    assert re.search(r'nps_webhook_mortas\{destino="falho"\} 1', m)
    assert 'nps_webhook_entrega_seconds_count{destino="falho"}' in m
    assert 'nps_webhook_entrega_segundos_count{destino="falho"}' in m  # the old name, one release

    rec.status = 200
    form = {"Cookie": cookie, "Content-Type": "application/x-www-form-urlencoded"}
    assert s.request("POST", "/painel/webhooks/reenviar", body=f"evento={uuid.uuid4()}&destino=falho",
                     headers=form).status == 404
    assert s.request("POST", "/painel/webhooks/reenviar", body="evento=nao-uuid&destino=falho",
                     headers=form).status == 404
    r = s.request("POST", "/painel/webhooks/reenviar", body=f"evento={evento}&destino=falho", headers=form)
    assert r.status == 303 and r.header("Location") == "/painel/webhooks"
    assert rec.wait_for(lambda r: r.requests and json.loads(r.requests[-1]["body"])["dados"]["registro_id"] == rid
                        and not dead() and len(s.log_lines("webhook_entregue")) == 1, timeout=10)
    assert not [l for l in s.log_lines() if "level=ERROR" in l]


@pytest.mark.parametrize("cfg,want", [
    ("not json", "not valid JSON"),
    ({"destinos": [{"nome": "a", "url": "http://example.com/x", "segredo": SEGREDO}]},
     "destinos[0].url: http is allowed only for a loopback address"),
    ({"destinos": [{"nome": "a", "url": "https://example.com/x", "segredo": "curto"}]},
     "destinos[0].segredo: must be a string of at least 16 bytes"),
])
def test_bad_destinations_file_stops_start_up_naming_the_key(dburl, cfg, want):
    fd, path = tempfile.mkstemp(suffix=".json")
    with os.fdopen(fd, "w") as f:
        f.write(cfg if isinstance(cfg, str) else json.dumps(cfg))
    s = Server(env={"DATABASE_URL": dburl, "WEBHOOKS_ARQUIVO": path}).start()
    assert s.wait_exit() == 2
    assert s.stderr.startswith(f"WEBHOOKS_ARQUIVO: {want}") and "curto" not in s.stderr
