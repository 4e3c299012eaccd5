"""A product on the 0-10 scale, from the form to the numbers: its form offers eleven scores, the
server takes a 0 for it (and only for it), and the 0 is a detractor in the panel, the API and
the export; its distributions start at 0. A product without settings keeps the 1-10 scale."""
import json
import re
import uuid

import pytest

from api_v1 import TOKEN_BI, cookie, get, server  # noqa: F401  (fixtures)
from test_api_resultados import all_pages, csv_rows


def novo_produto():
    return "esc_" + uuid.uuid4().hex[:8]


def escala(server, produto, valor):
    return server.request("PATCH", f"/api/v1/produtos/{produto}/configuracao",
                          body=json.dumps({"escala": valor}),
                          headers={"Authorization": f"Bearer {TOKEN_BI}",
                                   "Content-Type": "application/json"})


def pedido(server, produto, usuario):
    body = {"produto_nome": produto, "inquilino_codigo": "T", "inquilino_nome": "Empresa T",
            "usuario_codigo": usuario, "usuario_nome": "U"}
    r = server.request("POST", "/api/u-zo.nps/pedido", body=json.dumps(body),
                       headers={"Content-Type": "application/json"})
    assert r.status == 200 and r.json()["pode_abrir"], r.text
    return r.json()["id"]


def responder(server, produto, rid, corpo, hx=False):
    headers = {"Content-Type": "application/json", **({"HX-Request": "true"} if hx else {})}
    return server.request("PATCH", f"/api/u-zo.nps/{produto}/{rid}", body=json.dumps(corpo),
                          headers=headers)


def botoes(html):
    return [int(n) for n in re.findall(r'class="nota" data-nota="(\d+)"', html)]


def test_a_product_on_the_0_10_scale_from_the_form_to_the_numbers(server, cookie):
    produto = novo_produto()
    r = escala(server, produto, "0-10")
    assert r.status == 200 and r.json()["escala"] == "0-10", r.text

    rid = pedido(server, produto, "u0")
    form = server.request("GET", f"/u-zo.nps/{produto}/{rid}/form").text
    assert botoes(form) == list(range(0, 11))
    assert 'class="notas onze"' in form
    # The form's own PATCH answers with the form again, still on its scale; the thank-you
    # message shows the 0.
    r = responder(server, produto, rid, {"nota": 0}, hx=True)
    assert r.status == 200 and botoes(r.text) == list(range(0, 11)), r.text
    assert 'data-nota="0" aria-pressed="true"' in r.text
    r = responder(server, produto, rid, {"nota": 0, "finalizar": True}, hx=True)
    assert r.status == 200 and "<strong>0</strong>" in r.text, r.text
    for i, nota in enumerate([10, 6]):
        outro = pedido(server, produto, f"u{i + 1}")
        assert responder(server, produto, outro, {"nota": nota, "finalizar": True}).status == 200

    itens, _ = all_pages(server, f"/produtos/{produto}/respostas", 10)
    assert sorted((i["nota"], i["grupo"]) for i in itens) == [
        (0, "detrator"), (6, "detrator"), (10, "promotor")]
    assert sorted(i["nota"] for i in all_pages(
        server, f"/produtos/{produto}/respostas?grupo=detrator", 10)[0]) == [0, 6]
    dist = get(server, f"/produtos/{produto}/distribuicao").json()
    assert [(n["nota"], n["respostas"]) for n in dist["notas"]][:2] == [(0, 1), (1, 0)]
    assert (dist["detratores"], dist["promotores"], dist["total"], dist["nps"]) == (2, 1, 3, -33)
    linhas = csv_rows(server, cookie, f"produto={produto}")
    assert sorted((e["nota"], e["grupo"]) for e in linhas) == [
        ("0", "detrator"), ("10", "promotor"), ("6", "detrator")]
    assert sorted(e["nota"] for e in csv_rows(server, cookie, f"produto={produto}&baixas=1")) == [
        "0", "6"]
    analise = server.request("GET", f"/painel/analise?produto={produto}", headers=cookie).text
    assert "por nota de 0 a 10" in analise

    # Back on 1-10, the stored 0 stays as it was and counts the same; a new 0 is refused.
    assert escala(server, produto, "1-10").status == 200
    assert sorted(i["nota"] for i in all_pages(server, f"/produtos/{produto}/respostas", 10)[0]) == [
        0, 6, 10]
    r = responder(server, produto, pedido(server, produto, "u9"), {"nota": 0})
    assert (r.status, r.json()) == (400, {"error": "nota invalida"})


def test_a_product_without_settings_refuses_the_0_with_the_widgets_message(server):
    produto = novo_produto()
    rid = pedido(server, produto, "u")
    assert botoes(server.request("GET", f"/u-zo.nps/{produto}/{rid}/form").text) == list(range(1, 11))
    r = responder(server, produto, rid, {"nota": 0, "finalizar": True})
    assert (r.status, r.json()) == (400, {"error": "nota invalida"})
    assert get(server, f"/produtos/{produto}/distribuicao").json()["notas"][0]["nota"] == 1


@pytest.mark.parametrize("valor", ["0 a 10", "", "1-11"])
def test_the_api_refuses_another_scale(server, valor):
    produto = novo_produto()
    r = escala(server, produto, valor)
    assert (r.status, r.json()["erro"]["codigo"]) == (400, "configuracao_invalida"), r.text
    assert escala(server, produto, 10).status == 400
