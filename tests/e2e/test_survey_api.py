"""The survey API over HTTP: the widget's flow and every answer of the two JSON endpoints."""
import json
import time
import uuid

import pytest

PEDIDO = "/api/u-zo.nps/pedido"


def pedido(**over):
    body = {"produto_nome": "Gestão Fácil", "inquilino_codigo": "T1", "inquilino_nome": "Tenant",
            "usuario_codigo": f"u-{uuid.uuid4().hex[:8]}", "usuario_nome": "Fulana",
            "usuario_email": "  Fulana@Exemplo.COM ", "usuario_telefone": ""}
    body.update(over)
    return body


def post(server, body, headers=None):
    raw = body if isinstance(body, (bytes, str)) else json.dumps(body)
    return server.request("POST", PEDIDO, body=raw, headers=headers or {})


def patch(server, produto, rid, body, headers=None):
    raw = body if isinstance(body, (bytes, str)) else json.dumps(body)
    return server.request("PATCH", f"/api/u-zo.nps/{produto}/{rid}", body=raw, headers=headers or {})


def errors_logged(server):
    return [l for l in server.log_lines() if "level=ERROR" in l]


def test_widget_flow_from_request_to_recent_answer(server, db):
    body = pedido(usuario_user_agent_ignored="x")
    first = post(server, body, headers={"User-Agent": "Navegador/1.0", "X-Real-IP": "198.51.100.9"})
    assert first.status == 200
    assert first.header("Content-Type") == "application/json"
    assert first.body.endswith(b"\n")
    got = first.json()
    assert list(got) == ["id", "pode_abrir", "produto"]
    assert got["pode_abrir"] is True and got["produto"] == "gestao_facil"
    rid = got["id"]

    with db.cursor() as cur:
        cur.execute("SELECT produto_nome, usuario_email, usuario_telefone, status, origem, valida,"
                    " user_agent, ip_real FROM nps_gestao_facil WHERE id=%s", (rid,))
        assert cur.fetchone() == ("Gestão Fácil", "fulana@exemplo.com", "", "pedido", "widget_iframe",
                                  True, "Navegador/1.0", "198.51.100.9")

    second = post(server, body)
    assert second.json() == {"pode_abrir": False, "motivo": "pedido_em_aberto"}
    assert second.body == b'{"pode_abrir":false,"motivo":"pedido_em_aberto"}\n'

    assert patch(server, "Gest%C3%A3o%20F%C3%A1cil", rid, {"nota": 9}).body == b'{"ok":true}\n'
    assert patch(server, "gestao_facil", rid, {"justificativa": "  ótimo & <b>  ", "finalizar": True}).status == 200
    with db.cursor() as cur:
        cur.execute("SELECT status, nota, justificativa, respondido_em IS NOT NULL FROM nps_gestao_facil"
                    " WHERE id=%s", (rid,))
        assert cur.fetchone() == ("respondido", 9, "ótimo & <b>", True)

    assert post(server, body).json() == {"pode_abrir": False, "motivo": "resposta_recente"}
    assert errors_logged(server) == []


def test_display_windows_use_database_time(server, db):
    body = pedido(produto_nome="janelas")
    rid = post(server, body).json()["id"]
    with db.cursor() as cur:
        cur.execute("UPDATE nps_janelas SET status='respondido', respondido_em=now()-interval '44 days',"
                    " pedido_criado_em=now()-interval '44 days' WHERE id=%s", (rid,))
    assert post(server, body).json()["motivo"] == "resposta_recente"
    with db.cursor() as cur:
        cur.execute("UPDATE nps_janelas SET respondido_em=now()-interval '46 days' WHERE id=%s", (rid,))
    fresh = post(server, body).json()
    assert fresh["pode_abrir"] is True
    with db.cursor() as cur:
        cur.execute("UPDATE nps_janelas SET pedido_criado_em=now()-interval '11 days' WHERE id=%s",
                    (fresh["id"],))
    assert post(server, body).json()["pode_abrir"] is True


@pytest.mark.parametrize("raw,want", [
    (b"", {"error": "json_invalido"}),
    (b"   ", {"error": "json_invalido"}),
    (b"null", {"error": "produto_nome invalido"}),
    (b"[1]", {"error": "json_invalido"}),
    (b'{"produto_nome": 1}', {"error": "json_invalido"}),
    (b'{"produto_nome":"x"', {"error": "json_invalido"}),
    (json.dumps(pedido(produto_nome="!!!")).encode(), {"error": "produto_invalido"}),
    (json.dumps(pedido(usuario_email="sem-arroba", usuario_telefone="9" * 65)).encode(),
     {"error": "usuario_email invalido"}),
])
def test_pedido_client_errors(server, raw, want):
    r = post(server, raw)
    assert r.status == 400
    assert r.json() == want
    assert errors_logged(server) == []


def test_pedido_reads_keys_case_insensitively_and_ignores_the_rest(server):
    body = pedido()
    body["PRODUTO_NOME"] = body.pop("produto_nome")
    body["outra"] = 1
    r = post(server, json.dumps(body) + " trailing garbage")
    assert r.status == 200 and r.json()["produto"] == "gestao_facil"


def test_patch_answers(server, db):
    rid = post(server, pedido(produto_nome="patches")).json()["id"]
    missing = str(uuid.uuid4())
    sem_tabela = f"sem_tabela_{uuid.uuid4().hex[:8]}"
    cases = [
        # No record can exist without its table, and an anonymous request creates none.
        (sem_tabela, rid, b'{"nota":5}', 404, {"error": "nao_encontrado"}),
        ("!!!", rid, b"not json", 400, {"error": "produto_invalido"}),
        ("patches", rid, b"{", 400, {"error": "json_invalido"}),
        ("patches", rid, b'{"nota":7.0}', 400, {"error": "json_invalido"}),
        ("patches", rid, b'{"nota":"7"}', 400, {"error": "json_invalido"}),
        ("patches", rid, b'{"nota":0}', 400, {"error": "nota invalida"}),
        ("patches", rid, json.dumps({"justificativa": "x" * 2001}).encode(), 400,
         {"error": "justificativa muito longa"}),
        ("patches", rid, b"{}", 400, {"error": "nada_para_atualizar"}),
        ("patches", rid, b'{"finalizar":false}', 400, {"error": "nada_para_atualizar"}),
        ("patches", missing, b'{"nota":5}', 200, {"ok": True}),
        ("Patches", rid, b'{"justificativa":"   "}', 200, {"ok": True}),
        ("patches", rid, b'{"NOTA":7}', 200, {"ok": True}),
    ]
    for produto, ident, raw, status, want in cases:
        r = patch(server, produto, ident, raw)
        assert (r.status, r.json()) == (status, want), raw
    assert errors_logged(server) == []
    with db.cursor() as cur:
        cur.execute("SELECT nota, justificativa, status FROM nps_patches WHERE id=%s", (rid,))
        assert cur.fetchone() == (7, "", "pedido")
        cur.execute("SELECT to_regclass(%s) IS NOT NULL", (f"nps_{sem_tabela}",))
        assert cur.fetchone() == (False,)

    r = patch(server, "patches", rid, {"finalizar": True}, headers={"HX-Request": "True"})
    assert r.json() == {"ok": True}
    r = patch(server, "patches", rid, {"nota": 3}, headers={"HX-Request": "1"})
    assert r.json() == {"ok": True}


def test_an_id_that_is_no_uuid_is_an_unknown_id(server, db):
    rid = post(server, pedido(produto_nome="ids")).json()["id"]
    before = len(errors_logged(server))
    # The database's other spellings of a UUID still reach the record.
    for same in (rid.upper(), "{" + rid + "}", rid.replace("-", "")):
        r = server.request("GET", f"/u-zo.nps/ids/{same}/form")
        assert r.status == 200, same
    for bad in ("abc", rid + "0", rid[:-1], f"{rid}%00lixo", "%27%3B--", "x" * 4000):
        form = server.request("GET", f"/u-zo.nps/ids/{bad}/form")
        assert (form.status, form.body) == (404, b"nao encontrado"), bad
        r = patch(server, "ids", bad, {"nota": 3})
        assert (r.status, r.json()) == (200, {"ok": True}), bad
        frag = patch(server, "ids", bad, {"nota": 3}, headers={"HX-Request": "true"})
        assert (frag.status, frag.body) == (404, b"nao encontrado"), bad
    time.sleep(0.1)
    assert errors_logged(server)[before:] == []
    with db.cursor() as cur:
        cur.execute("SELECT nota FROM nps_ids")
        assert cur.fetchall() == [(None,)]


def test_text_with_a_nul_byte_is_refused_never_stored_cut(server, db):
    # PostgreSQL text cannot hold a NUL byte; stored cut short, "t1\0evil" would become "t1"
    # and then block the real tenant "t1".
    r = post(server, pedido(produto_nome="nulos", inquilino_codigo="t1\u0000evil", usuario_codigo="u"))
    assert (r.status, r.json()) == (400, {"error": "inquilino_codigo invalido"})
    real = post(server, pedido(produto_nome="nulos", inquilino_codigo="t1", usuario_codigo="u"))
    assert real.json()["pode_abrir"] is True
    rid = real.json()["id"]

    r = patch(server, "nulos", rid, {"justificativa": "bom\u0000 mas lento", "nota": 9})
    assert (r.status, r.json()) == (400, {"error": "justificativa invalida"})
    # An id holding a NUL is not a UUID, like any other such id: it reaches no record.
    r = patch(server, "nulos", f"{rid}%00lixo", {"nota": 3})
    assert (r.status, r.json()) == (200, {"ok": True})
    r = server.request("GET", f"/u-zo.nps/nulos/{rid}%00lixo/form")
    assert (r.status, r.body) == (404, b"nao encontrado")

    with db.cursor() as cur:
        cur.execute("SELECT inquilino_codigo, nota, justificativa FROM nps_nulos")
        assert cur.fetchall() == [("t1", None, None)]
