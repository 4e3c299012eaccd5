"""The survey's language, from the request to the stored record and the form's pages, and the
vendor's colour on the form page."""
import json
import uuid


def pedido(server, **extra):
    body = {"produto_nome": "Idiomas", "inquilino_codigo": "T", "inquilino_nome": "Inq",
            "usuario_codigo": uuid.uuid4().hex, "usuario_nome": "U", **extra}
    r = server.request("POST", "/api/u-zo.nps/pedido", body=json.dumps(body))
    assert r.status == 200, r.text
    return r.json()["id"]


def idioma_gravado(db, rid):
    with db.cursor() as cur:
        cur.execute("SELECT idioma FROM nps_idiomas WHERE id = %s", (rid,))
        return cur.fetchone()[0]


def test_the_language_is_matched_stored_and_followed_by_form_and_fragment(server, db):
    sem = pedido(server)
    argentino = pedido(server, idioma="es-AR")
    frances = pedido(server, idioma="fr")
    assert [idioma_gravado(db, i) for i in (sem, argentino, frances)] == ["pt-BR", "es", "pt-BR"]
    assert server.request("POST", "/api/u-zo.nps/pedido", body=json.dumps({
        "produto_nome": "Idiomas", "idioma": 1})).json() == {"error": "json_invalido"}

    def pagina(rid, consulta=""):
        r = server.request("GET", f"/u-zo.nps/idiomas/{rid}/form{consulta}")
        assert r.status == 200, r.text
        return r.text

    # The address decides; without it, the stored language does.
    assert '<html lang="es">' in pagina(argentino)
    assert "¿qué tan probable es que recomiendes Idiomas a un colega?" in pagina(argentino)
    assert '<html lang="en">' in pagina(argentino, "?idioma=en-GB")
    assert '<html lang="pt-BR">' in pagina(sem)
    assert '<html lang="pt-BR">' in pagina(sem, "?idioma=x%00y")

    def fragmento(rid, consulta=""):
        r = server.request("PATCH", f"/api/u-zo.nps/idiomas/{rid}{consulta}",
                           body=json.dumps({"nota": 8}), headers={"HX-Request": "true"})
        assert r.status == 200, r.text
        return r.text

    assert ">Enviar<" in fragmento(argentino) and "Cuéntanos" in fragmento(argentino)
    assert ">Submit<" in fragmento(argentino, "?idioma=en")
    assert ">Enviar<" in fragmento(sem) and "Conte o motivo" in fragmento(sem)

    # A row written before the column existed reads as Portuguese.
    with db.cursor() as cur:
        cur.execute("UPDATE nps_idiomas SET idioma = NULL WHERE id = %s", (argentino,))
    assert '<html lang="pt-BR">' in pagina(argentino)


def test_the_vendors_colour_reaches_the_page_only_when_it_keeps_its_contrast(server):
    rid = pedido(server)
    casos = [  # (cor in the address, style on the page or None)
        ("5B21B6", 'style="--primaria: #5b21b6"'),
        ("ffcc00", None),  # 1.6:1 under white text
        ("5b21b6;color:red", None),
        ("%23123456", None),
    ]
    for cor, esperado in casos:
        page = server.request("GET", f"/u-zo.nps/idiomas/{rid}/form?cor={cor}").text
        if esperado:
            assert esperado in page and "data-tema" in page, cor
        else:
            assert "--primaria" not in page and "data-tema" not in page, cor
