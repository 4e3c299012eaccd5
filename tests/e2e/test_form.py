"""The survey form page and the fragment answer of the answer update."""
import json
import shutil
import time
import uuid

import pytest

from harness import DEPLOY, Server


def novo_pedido(server, produto="formulario"):
    body = {"produto_nome": produto, "inquilino_codigo": "T", "inquilino_nome": "Inq",
            "usuario_codigo": uuid.uuid4().hex, "usuario_nome": "U"}
    r = server.request("POST", "/api/u-zo.nps/pedido", body=json.dumps(body))
    return r.json()["id"]


def test_form_page_answers(server, db):
    rid = novo_pedido(server)
    r = server.request("GET", f"/u-zo.nps/Formulario/{rid}/form")
    assert r.status == 200
    assert r.header("Content-Type") == "text/html; charset=utf-8"
    assert "recomendaria formulario a um colega?" in r.text and rid in r.text

    assert server.request("GET", f"/u-zo.nps/!!!/{rid}/form").body == b"produto invalido"
    bad = server.request("GET", f"/u-zo.nps/!!!/{rid}/form")
    assert bad.status == 400 and bad.header("Content-Type") == "text/plain; charset=utf-8"

    # A product without a table has no records; an anonymous request creates no table.
    novo = f"novo_{uuid.uuid4().hex[:8]}"
    missing = server.request("GET", f"/u-zo.nps/{novo}/{uuid.uuid4()}/form")
    assert (missing.status, missing.body) == (404, b"nao encontrado")
    with db.cursor() as cur:
        cur.execute("SELECT to_regclass(%s) IS NOT NULL", (f"nps_{novo}",))
        assert cur.fetchone() == (False,)


def test_question_names_the_product_as_the_host_sent_it(server, db):
    cases = [  # (sent, shown in the question)
        ("Gestão Fácil", "Gestão Fácil"),  # not the slug's label "Gestao Facil"
        ("  ERP Web ", "ERP Web"),  # trimmed, case kept: not "Erp Web"
        ("<b>Caixa</b> & Cia", "&lt;b&gt;Caixa&lt;/b&gt; &amp; Cia"),
    ]
    pedidos = {}
    for sent, shown in cases:
        body = {"produto_nome": sent, "inquilino_codigo": "T", "inquilino_nome": "Inq",
                "usuario_codigo": uuid.uuid4().hex, "usuario_nome": "U"}
        r = server.request("POST", "/api/u-zo.nps/pedido", body=json.dumps(body)).json()
        pedidos[sent] = r
        page = server.request("GET", f"/u-zo.nps/{r['produto']}/{r['id']}/form").text
        assert f"recomendaria {shown} a um colega?" in page, sent
        assert f"<title>Pesquisa de satisfação · {shown}</title>" in page, sent

    # A record stored without the name falls back to the label of the normalised one.
    erp = pedidos["  ERP Web "]
    with db.cursor() as cur:
        cur.execute("UPDATE nps_erp_web SET produto_nome = '' WHERE id = %s", (erp["id"],))
    page = server.request("GET", f"/u-zo.nps/erp_web/{erp['id']}/form").text
    assert "recomendaria Erp Web a um colega?" in page


def test_answered_record_renders_with_escaped_comment(server):
    rid = novo_pedido(server)
    hostil = "<script>alert(1)</script> & mais"
    r = server.request("PATCH", f"/api/u-zo.nps/formulario/{rid}",
                       body=json.dumps({"nota": 7, "justificativa": hostil, "finalizar": True}))
    assert r.json() == {"ok": True}
    page = server.request("GET", f"/u-zo.nps/formulario/{rid}/form").text
    assert "<script>alert(1)</script>" not in page
    frag = server.request("PATCH", f"/api/u-zo.nps/formulario/{rid}", body='{"justificativa":"' + hostil.replace('"', '') + '"}',
                          headers={"HX-Request": "true"})
    assert frag.status == 200
    assert frag.header("Content-Type") == "text/html; charset=utf-8"
    assert "<script>alert(1)" not in frag.text


def test_fragment_answer_of_the_update(server):
    rid = novo_pedido(server)
    frag = server.request("PATCH", f"/api/u-zo.nps/formulario/{rid}", body='{"nota":8}',
                          headers={"hx-request": "true"})
    assert frag.status == 200
    assert frag.header("Content-Type") == "text/html; charset=utf-8"
    assert 'data-nota="8" aria-pressed="true"' in frag.text
    assert not frag.text.lstrip().lower().startswith("<!doctype")

    # No record to show is the client's mistake, as on the form page: not a database failure.
    unknown = server.request("PATCH", f"/api/u-zo.nps/formulario/{uuid.uuid4()}", body='{"nota":8}',
                             headers={"HX-Request": "true"})
    assert (unknown.status, unknown.body) == (404, b"nao encontrado")
    assert unknown.header("Content-Type") == "text/plain; charset=utf-8"


def templates_dir(tmp_path, files):
    """A working directory whose templates are `files`, beside the shipped message catalogues
    (a name under idiomas/ replaces that catalogue)."""
    (tmp_path / "web").mkdir()
    (tmp_path / "web" / "static").symlink_to(DEPLOY / "web" / "static")
    if files is not None:
        t = tmp_path / "web" / "templates"
        t.mkdir()
        shutil.copytree(DEPLOY / "web" / "templates" / "idiomas", t / "idiomas")
        for name, text in files.items():
            (t / name).write_text(text)
    return tmp_path


@pytest.mark.parametrize("files", [
    None,
    {"leia-me.txt": "nada"},
    {"form_page.html": "{{if .X}}sem fim"},
    {"form_page.html": "{{desconhecida .X}}"},
    {"form_page.html": "<p></p>", "idiomas/en.json": '{"enviar": "Submit"}'},
], ids=["no-folder", "no-html", "syntax-error", "unknown-function", "catalogue-lacks-keys"])
def test_template_problems_stop_start_up_with_status_2(tmp_path, database_url, files):
    s = Server(env={"DATABASE_URL": database_url}, cwd=templates_dir(tmp_path, files)).start()
    assert s.wait_exit(15) == 2
    assert s.stderr.strip() != ""
    assert "servidor_iniciado" not in s.stdout


def test_rendering_failure_answers_a_clean_500(tmp_path, database_url):
    # The panel's pages come with the deployment too, and start-up needs them.
    painel = {p.name: p.read_text() for p in (DEPLOY / "web" / "templates").glob("painel*.html")}
    cwd = templates_dir(tmp_path, {
        "form_page.html": "<p>{{.Reg.Inexistente}}</p>",
        "form_inner.html": "<p>{{.Produto}}</p>",
        **painel,
    })
    s = Server(env={"DATABASE_URL": database_url}, cwd=cwd).start().wait_ready()
    try:
        rid = novo_pedido(s, "renderiza")
        r = s.request("GET", f"/u-zo.nps/renderiza/{rid}/form")
        assert (r.status, r.body) == (500, b"erro ao renderizar")
        assert r.header("Content-Type") == "text/html; charset=utf-8"
        time.sleep(0.1)
        line = next(l for l in s.log_lines() if "erro ao renderizar template" in l)
        assert "level=ERROR" in line and "template=form_page.html err=" in line
        assert any("status=500" in l for l in s.log_lines("http_request"))
    finally:
        s.stop()
