"""The panel's comment explorer and themes over HTTP, on a fixture worked by hand."""
import html
import re
import uuid

import pytest

from test_painel import login, token_de

# (tenant, score, comment), newest first. Stems: atendimento(s) -> one word, demora and
# demorados -> one word, péssimo and pessimo -> one word; "o", "é", "e", "a", "no" are stop words.
RESPOSTAS = [
    ("a", 2, "O atendimento é péssimo e a demora é enorme"),
    ("b", 3, "Atendimentos demorados; péssimo suporte"),
    ("b", 5, "A demora no suporte irrita"),
    ("a", 10, "Ótimo atendimento, suporte rápido"),
    ("b", 9, "Atendimento excelente"),
    ("b", 7, "Suporte ok <script>alert(1)</script>"),
]


@pytest.fixture(scope="module")
def token(server):
    return token_de(login(server))


@pytest.fixture(scope="module")
def produto(server, db, token):
    produto = "coment_" + uuid.uuid4().hex[:8]
    assert get(server, token, f"/painel/temas?produto={produto}").status == 200  # makes the table
    with db.cursor() as cur:
        for i, (inq, nota, texto) in enumerate(RESPOSTAS):
            cur.execute(
                f"INSERT INTO nps_{produto} (inquilino_codigo, inquilino_nome, usuario_nome, status,"
                " respondido_em, nota, justificativa) VALUES (%s, %s, 'U', 'respondido',"
                " now() - %s * interval '1 hour', %s, %s)", (inq, f"Empresa {inq}", i, nota, texto))
        cur.execute(f"INSERT INTO nps_{produto} (inquilino_codigo, inquilino_nome, usuario_nome, status,"
                    " respondido_em, nota, justificativa, valida) VALUES ('a', 'x', 'U', 'respondido',"
                    " now(), 1, 'péssimo, não vale', false)")
        cur.execute(f"INSERT INTO nps_{produto} (inquilino_codigo, inquilino_nome, usuario_nome, status,"
                    " respondido_em, nota) VALUES ('a', 'x', 'U', 'respondido', now(), 1)")
    return produto


def get(server, token, path):
    return server.request("GET", path, headers={"Cookie": f"uzo_nps_painel={token}"}, timeout=60)


def comentarios(page):
    """The comments listed, as text with the marked words in [brackets]."""
    itens = re.findall(r"<li><span class=\"badge\">Nota .*?</span>.*?\n<p>(.*?)</p></li>", page, re.S)
    return [html.unescape(re.sub(r"<mark>(.*?)</mark>", r"[\1]", i)) for i in itens]


@pytest.mark.parametrize("query, esperados", [
    ("", [t for _, _, t in RESPOSTAS]),
    ("q=atendimento", ["O [atendimento] é péssimo e a demora é enorme",
                       "[Atendimentos] demorados; péssimo suporte",
                       "Ótimo [atendimento], suporte rápido", "[Atendimento] excelente"]),
    ("q=PESSIMO", ["O atendimento é [péssimo] e a demora é enorme",
                   "Atendimentos demorados; [péssimo] suporte"]),
    ("q=demorado", ["O atendimento é péssimo e a [demora] é enorme",
                    "Atendimentos [demorados]; péssimo suporte", "A [demora] no suporte irrita"]),
    ("q=%22p%C3%A9ssimo+suporte%22", ["Atendimentos demorados; [péssimo] [suporte]"]),
    ("q=suporte+-demora", ["Ótimo atendimento, [suporte] rápido",
                           "[Suporte] ok <script>alert(1)</script>"]),
    ("q=%C3%A9+o+a", []),  # stop words only
    ("q=atendimento&grupo=promotores", ["Ótimo [atendimento], suporte rápido", "[Atendimento] excelente"]),
    ("q=suporte&grupo=neutro", ["[Suporte] ok <script>alert(1)</script>"]),
    ("q=atendimento&inquilino=a", ["O [atendimento] é péssimo e a demora é enorme",
                                   "Ótimo [atendimento], suporte rápido"]),
])
def test_search_and_filters(server, token, produto, query, esperados):
    r = get(server, token, f"/painel/comentarios?produto={produto}&{query}")
    assert r.status == 200, r.text
    assert comentarios(r.text) == esperados
    assert "<script>alert" not in r.text


def test_period_filter_uses_the_panel_days(server, token, produto):
    page = get(server, token, f"/painel/comentarios?produto={produto}&desde=2000-01-01&ate=2000-12-31").text
    assert comentarios(page) == [] and "Nenhum comentário encontrado." in page


def temas(page, grupo):
    secao = page.split(f'<h2 id="temas-{grupo}">')[1].split("</section>")[0]
    return [(html.unescape(t), int(a), int(b)) for t, a, b in
            re.findall(r'<a href="[^"]*">([^<]*)</a> <span class="muted">(\d+) de \w+, (\d+) de', secao)]


def test_themes_of_detractors_against_promoters(server, token, produto):
    page = get(server, token, f"/painel/temas?produto={produto}").text
    assert "nos 3 comentários mais recentes de detratores e nos 2 de promotores" in page
    # Detractors' comments: the three scored 2, 3 and 5; promoters': 10 and 9. Counts are
    # comments, not occurrences; "a demora no suporte" makes no phrase (a stop word between).
    # Each theme is written as in the newest comment that holds it.
    assert temas(page, "d") == [
        ("demora", 3, 0), ("péssimo", 2, 0), ("suporte", 2, 1), ("atendimento", 2, 2),
        ("atendimentos demorados", 1, 0), ("demorados; péssimo", 1, 0), ("enorme", 1, 0),
        ("irrita", 1, 0), ("péssimo suporte", 1, 0), ("suporte irrita", 1, 0)]
    promotores = temas(page, "p")
    assert promotores[0] == ("atendimento", 2, 2)
    assert ("suporte rápido", 1, 0) in promotores and ("ótimo atendimento", 1, 0) in promotores
    assert ("suporte", 1, 2) in promotores
    link = re.search(r'<a href="([^"]*)">péssimo suporte</a>', page).group(1)
    assert html.unescape(link) == \
        f"/painel/comentarios?produto={produto}&q=%22p%C3%A9ssimo+suporte%22&grupo=detrator"
    assert comentarios(get(server, token, html.unescape(link)).text) == \
        ["Atendimentos demorados; [péssimo] [suporte]"]


@pytest.mark.parametrize("query, mensagem", [
    ("grupo=todos", "grupo invalido: use detrator, neutro ou promotor"),
    ("desde=2025-02-30", "desde invalido: use uma data AAAA-MM-DD"),
    ("q=a%00b", "parametros invalidos"),
])
def test_bad_parameters(server, token, produto, query, mensagem):
    for rota in ("/painel/comentarios", "/painel/temas"):
        r = get(server, token, f"{rota}?produto={produto}&{query}")
        assert (r.status, r.text) == (400, mensagem), rota


@pytest.mark.parametrize("rota", ["/painel/comentarios", "/painel/temas"])
def test_guarded_like_the_panel(server, rota):
    r = server.request("GET", rota)
    assert (r.status, r.header("Location")) == (302, "/painel/login")


def test_pages_of_a_frequent_word_in_order(server, db, token):
    produto = "coment_" + uuid.uuid4().hex[:8]
    assert get(server, token, f"/painel/comentarios?produto={produto}").status == 200
    with db.cursor() as cur:
        # 260 comments, newest first by g; the even ones mention the word.
        cur.execute(
            f"INSERT INTO nps_{produto} (inquilino_codigo, inquilino_nome, usuario_nome, status,"
            " respondido_em, nota, justificativa) SELECT 't', 'T', 'U', 'respondido',"
            " now() - g * interval '1 minute', 1 + g % 10,"
            " CASE WHEN g % 2 = 0 THEN 'boletos atrasados ' || g ELSE 'outro assunto ' || g END"
            " FROM generate_series(1, 260) g")
    vistos = []
    for pagina in (1, 2, 3):
        page = get(server, token, f"/painel/comentarios?produto={produto}&q=boleto&pagina={pagina}").text
        vistos += [int(c.rsplit(" ", 1)[1]) for c in comentarios(page)]
    assert vistos == list(range(2, 261, 2))
