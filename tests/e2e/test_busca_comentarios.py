"""What the comment explorer counts, which word forms its search joins, and what the themes page
leaves out, over HTTP on fixtures counted by hand."""
import csv
import html
import io
import os
import pathlib
import re
import urllib.parse
import uuid

import psycopg2
import pytest

from conftest import create_database
from harness import Server
from test_comentarios import comentarios, get, temas
from test_painel import login, token_de

SENHA = "segredo-do-painel"
# The explorer's exact count stops here (comentarios_handlers.cpp).
LIMITE = 100


@pytest.fixture(scope="module")
def token(server):
    return token_de(login(server))


def novo_produto(server, db, token, linhas):
    """A product whose table holds `linhas` (tenant, score, comment), the first the newest."""
    produto = "busca_" + uuid.uuid4().hex[:8]
    assert get(server, token, f"/painel/comentarios?produto={produto}").status == 200
    with db.cursor() as cur:
        cur.executemany(
            f"INSERT INTO nps_{produto} (inquilino_codigo, inquilino_nome, usuario_nome, status,"
            " respondido_em, nota, justificativa) VALUES (%s, %s, 'U', 'respondido',"
            " now() - %s * interval '1 minute', %s, %s)",
            [(inq, f"Empresa {inq}", i, nota, texto) for i, (inq, nota, texto) in enumerate(linhas)])
    return produto


def contagem(page):
    m = re.search(r'<p class="muted" id="contagem">([^<]*)</p>', page)
    return m and m.group(1)


def esperado(n):
    if n > LIMITE:
        return f"mais de {LIMITE} comentários"
    return "1 comentário" if n == 1 else f"{n} comentários"


# 1,500 comments, newest first by g: more than the explorer first samples (1,000), so each way of
# counting runs. Word shares: "comum" 1 in 2, "exato" 1 in 15 (exactly 100), "raro" 1 in 97,
# "antigo" only among the oldest hundred, "nenhum" nowhere.
def comentario(g):
    palavras = ["texto"]
    if g % 2 == 0:
        palavras.append("comum")
    if g % 15 == 0:
        palavras.append("exato")
    if g % 97 == 0:
        palavras.append("raro")
    if g > 1400 and g % 3 == 0:
        palavras.append("antigo")
    return " ".join(palavras) + f" n{g}"


LINHAS = [("a" if g % 3 == 0 else "b", 1 + g % 10, comentario(g)) for g in range(1, 1501)]


def estado_de(g):
    """The follow-up state of comment g: 1 in 5 em_contato, 1 in 7 of the rest resolvida, and
    1 in 11 of the others "nova" with an owner (a row that is still new); the rest no row."""
    if g % 5 == 0:
        return "em_contato"
    if g % 7 == 0:
        return "resolvida"
    return "nova"


@pytest.fixture(scope="module")
def muitos(server, db, token):
    produto = novo_produto(server, db, token, LINHAS)
    with db.cursor() as cur:
        cur.execute(f"SELECT id, justificativa FROM nps_{produto}")
        ids = {int(t.rsplit(" n", 1)[1]): i for i, t in cur.fetchall()}
        cur.executemany(
            "INSERT INTO uzonps_acompanhamentos (tabela, registro_id, estado, responsavel, versao,"
            " atualizado_por) VALUES (%s, %s, %s, 'Bia', 1, 'administrador')",
            [(f"nps_{produto}", ids[g], estado_de(g)) for g in ids
             if estado_de(g) != "nova" or g % 11 == 0])
    return produto


def a_mao(palavra=None, grupo=None, inquilino=None, estado=None):
    """The g of the comments a filter selects, newest first, counted here."""
    notas = {None: range(0, 11), "detratores": range(0, 7), "promotores": range(9, 11)}[grupo]
    return [g for inq, nota, t in LINHAS for g in [int(t.rsplit(" n", 1)[1])]
            if (palavra is None or palavra in t.split()) and nota in notas
            and (inquilino is None or inq == inquilino) and (estado is None or estado_de(g) == estado)]


def link(page, texto):
    m = re.search(rf'<a class="badge" href="([^"]+)">{texto}</a>', page)
    return m and html.unescape(m.group(1))


@pytest.mark.parametrize("palavra, grupo, inquilino, estado", [
    (None, None, None, None), ("comum", None, None, None), ("exato", None, None, None),
    ("raro", None, None, None), ("antigo", None, None, None), ("nenhum", None, None, None),
    ("exato", "promotores", None, None), ("raro", "detratores", None, None), ("raro", None, "a", None),
    ("exato", None, "b", None), ("comum", "promotores", "a", None),
    # By follow-up state, through each way of reading: the date order, a common word, exactly
    # the bound, a rare word, one found only among the oldest.
    (None, None, None, "em_contato"), (None, "promotores", "a", "resolvida"), (None, None, "b", "nova"),
    ("comum", None, None, "nova"), ("exato", None, None, "em_contato"), ("raro", None, None, "em_contato"),
    ("antigo", None, None, "resolvida"), ("raro", "detratores", None, "nova"),
])
def test_counts_equal_a_hand_count(server, token, muitos, palavra, grupo, inquilino, estado):
    filtros = (("q", palavra), ("grupo", grupo), ("inquilino", inquilino), ("estado", estado))
    query = "".join(f"&{k}={v}" for k, v in filtros if v)
    achados = a_mao(palavra, grupo, inquilino, estado)
    vistos, pagina = [], 1
    caminho = f"/painel/comentarios?produto={muitos}{query}"
    while True:
        page = get(server, token, caminho).text
        assert contagem(page) == esperado(len(achados)), (query, pagina)
        lista = [int(c.rsplit(" n", 1)[1]) for c in comentarios(page)]
        vistos += lista
        # The page's own link to the next keeps every filter.
        caminho = link(page, "Próxima")
        if not caminho or pagina == 3:
            break
        pagina += 1
        assert caminho == f"/painel/comentarios?produto={muitos}{query}&pagina={pagina}"
    # The pages are the newest matches in order; a counted list ends at its last page.
    assert vistos == achados[:len(vistos)] and len(vistos) == min(len(achados), 150)
    if len(achados) <= LIMITE:
        assert "Próxima" not in page
    if palavra is None:
        # The export the page links to holds what it selects (every answer here has a comment).
        csv_link = html.unescape(re.search(r'href="(/painel/respostas\.csv\?[^"]*)"', page).group(1))
        linhas = list(csv.DictReader(io.StringIO(get(server, token, csv_link).text.lstrip("\ufeff"))))
        assert sorted(int(l["justificativa"].rsplit(" n", 1)[1]) for l in linhas) == sorted(achados)


@pytest.mark.parametrize("palavra, grupo", [(None, None), ("comum", None), ("raro", "detratores")])
def test_counts_by_a_state_with_many_follow_ups(server, db, token, muitos, palavra, grupo):
    # Past 5,000 follow-ups in a state the explorer reads by the word instead (these extra ones
    # are of answers that are not there, so the hand count stands).
    with db.cursor() as cur:
        cur.execute("INSERT INTO uzonps_acompanhamentos (tabela, registro_id, estado, atualizado_por)"
                    " SELECT %s, gen_random_uuid(), 'resolvida', 'x' FROM generate_series(1, 5001)",
                    (f"nps_{muitos}",))
    try:
        query = "".join(f"&{k}={v}" for k, v in (("q", palavra), ("grupo", grupo)) if v)
        page = get(server, token, f"/painel/comentarios?produto={muitos}{query}&estado=resolvida").text
        achados = a_mao(palavra, grupo, None, "resolvida")
        assert contagem(page) == esperado(len(achados))
        assert [int(c.rsplit(" n", 1)[1]) for c in comentarios(page)] == achados[:50]
    finally:
        with db.cursor() as cur:
            cur.execute("DELETE FROM uzonps_acompanhamentos WHERE tabela = %s AND atualizado_por = 'x'",
                        (f"nps_{muitos}",))


def test_an_unknown_state_is_refused(server, token, muitos):
    for rota in ("/painel/comentarios", "/painel/respostas.csv"):
        r = get(server, token, f"{rota}?produto={muitos}&estado=fechada")
        assert r.status == 400 and "estado invalido" in r.text, rota


def test_counts_of_few_comments(server, db, token):
    produto = novo_produto(server, db, token, [
        ("a", 2, "Demora no boleto"), ("a", 9, "Boletos rápidos"), ("b", 10, "Nada a dizer")])
    for query, n in (("", 3), ("q=boleto", 2), ("q=boleto&grupo=promotores", 1), ("q=xyz", 0),
                     ("q=boleto&inquilino=b", 0)):
        page = get(server, token, f"/painel/comentarios?produto={produto}&{query}").text
        assert contagem(page) == esperado(n), query
        assert len(comentarios(page)) == n


FORMAS = [
    ["bug", "bugs"],
    ["lento", "lenta", "lentos", "lentidão"],
    ["demora", "demorado"],
]


@pytest.fixture(scope="module")
def formas(server, db, token):
    return novo_produto(server, db, token, [
        ("a", 3, f"Reclamo: {forma} {i}{j}") for i, grupo in enumerate(FORMAS) for j, forma in enumerate(grupo)])


@pytest.mark.parametrize("grupo, forma", [(g, f) for g in FORMAS for f in g])
def test_word_forms_match_each_other(server, token, formas, grupo, forma):
    page = get(server, token, f"/painel/comentarios?produto={formas}&q={urllib.parse.quote(forma)}").text
    achadas = sorted(re.sub(r"[\[\]]", "", c).split()[1] for c in comentarios(page))
    assert achadas == sorted(grupo)
    assert contagem(page) == esperado(len(grupo))


# Detractors (scores 1 to 6) and promoters (9, 10), newest first. Hand counts among detractors:
# price ("preço" 2, "caro" 2), bugs 3 ("bug" and "bugs"), slowness 3 ("lento" and "lentidão");
# "pra", "não", "sistema" and "nota" alone are filler. Among promoters "problema" only follows
# "nunca" or "sem".
TEMAS = [
    (2, "O preço é caro pra nós"),
    (3, "Preço alto e o sistema é lento"),
    (1, "Caro demais, não vale"),
    (4, "Muitos bugs, não funciona"),
    (2, "Achei um bug grave"),
    (5, "Que lentidão no sistema"),
    (6, "Nota fiscal sai com bug"),
    (3, "Lento pra abrir, não dá"),
    (10, "Nunca tive problema, ótimo"),
    (9, "Sem problemas até hoje"),
    (10, "Ótimo suporte, nunca tive nenhum problema"),
    (9, "Excelente, recomendo"),
]
# Forty different words in each group, so that a list can show thirty.
PALAVRAS = ("abacaxi banana caju damasco figo goiaba jaca kiwi laranja manga mamão melancia"
            " morango nectarina pera pitanga romã tangerina uva acerola amora cereja framboesa"
            " graviola jabuticaba limão maracujá pêssego quiabo rabanete salsa tomate urucum"
            " vagem xuxu alface batata cenoura inhame ervilha").split()


def test_themes_list_price_bugs_and_slowness_and_no_filler(server, db, token):
    linhas = [("a", n, t) for n, t in TEMAS]
    linhas += [("a", 1, " ".join(PALAVRAS)), ("a", 10, " ".join(PALAVRAS))]
    produto = novo_produto(server, db, token, linhas)
    page = get(server, token, f"/painel/temas?produto={produto}").text
    detratores = {t: d for t, d, _ in temas(page, "d")}
    promotores = {t: p for t, _, p in temas(page, "p")}
    assert {k: detratores.get(k) for k in ("preço", "caro")} == {"preço": 2, "caro": 2}
    assert 3 in (detratores.get("bug"), detratores.get("bugs"))
    assert 3 in (detratores.get("lento"), detratores.get("lentidão"))
    palavras = {w for t in detratores for w in t.split()} | {w for t in promotores for w in t.split()}
    assert not palavras & {"pra", "não", "nunca"}
    assert not {"sistema", "nota"} & set(detratores) and "nota fiscal" in detratores
    assert not {t for t in promotores if t.startswith("problema")}
    assert len(temas(page, "d")) == 30 and len(temas(page, "p")) == 30


def tsearch_data(conn):
    with conn.cursor() as cur:
        cur.execute("SELECT setting FROM pg_config() WHERE name = 'SHAREDIR'")
        return pathlib.Path(cur.fetchone()[0]) / "tsearch_data"


@pytest.mark.parametrize("perdido", [False, True])
def test_without_the_dictionary_the_search_still_works(perdido):
    # A configuration made where PostgreSQL lacked the dictionary's file, or whose file went
    # away since: the server says so once, takes comments and searches without joining the
    # forms the stemmer leaves apart.
    url = create_database("semdic")
    conn = psycopg2.connect(url)
    conn.autocommit = True
    with conn.cursor() as cur:
        cur.execute("CREATE EXTENSION unaccent")
        cur.execute("CREATE TEXT SEARCH CONFIGURATION uzonps_busca_pt (COPY = pg_catalog.portuguese)")
        if perdido:
            nome = "uzonps_teste_" + uuid.uuid4().hex[:8]
            arquivo = tsearch_data(conn) / f"{nome}.syn"
            if not os.access(arquivo.parent, os.W_OK):
                pytest.skip("PostgreSQL's tsearch_data is not writable here")
            arquivo.write_text("lentidao lent\n")
            cur.execute(f"CREATE TEXT SEARCH DICTIONARY uzonps_formas_pt (TEMPLATE = synonym, SYNONYMS = {nome})")
            cur.execute("ALTER TEXT SEARCH CONFIGURATION uzonps_busca_pt ALTER MAPPING FOR asciiword, word"
                        " WITH unaccent, uzonps_formas_pt, portuguese_stem")
            arquivo.unlink()
    s = Server(env={"DATABASE_URL": url, "SENHA_PAINEL": SENHA}).start().wait_ready()
    try:
        tok = token_de(login(s))
        produto = novo_produto(s, conn, tok, [("a", 2, "Muito lento"), ("a", 3, "Que lentidão")])
        page = get(s, tok, f"/painel/comentarios?produto={produto}&q=lento").text
        assert comentarios(page) == ["Muito [lento]"]
        assert len(s.log_lines("busca_sem_dicionario")) == 1
    finally:
        s.stop()
        conn.close()


def test_start_up_replaces_the_comment_index_of_an_earlier_version():
    url = create_database("indice")
    conn = psycopg2.connect(url)
    conn.autocommit = True
    s = Server(env={"DATABASE_URL": url, "SENHA_PAINEL": SENHA}).start().wait_ready()
    try:
        produto = novo_produto(s, conn, token_de(login(s)), [("a", 2, "Muito lento"), ("a", 3, "Que lentidão")])
    finally:
        s.stop()
    t = f"nps_{produto}"
    with conn.cursor() as cur:
        # As an earlier version left it: its index over a configuration without the dictionary.
        cur.execute(f"DROP INDEX idx_nps_busca_{t}")
        cur.execute("CREATE TEXT SEARCH CONFIGURATION uzonps_pt (COPY = pg_catalog.portuguese)")
        cur.execute("ALTER TEXT SEARCH CONFIGURATION uzonps_pt ALTER MAPPING FOR hword, hword_part, word"
                    " WITH unaccent, portuguese_stem")
        cur.execute(f"CREATE INDEX idx_nps_coment_{t} ON {t} USING gin (to_tsvector('uzonps_pt', justificativa))"
                    " WHERE status='respondido' AND valida=true AND justificativa IS NOT NULL")
    s = Server(env={"DATABASE_URL": url, "SENHA_PAINEL": SENHA}).start().wait_ready(timeout=60)
    try:
        assert [l for l in s.log_lines("tabela_atualizada") if f" tabela={t} " in l + " "]
        with conn.cursor() as cur:
            cur.execute("SELECT indexname FROM pg_indexes WHERE tablename = %s AND indexname IN (%s, %s)",
                        (t, f"idx_nps_busca_{t}", f"idx_nps_coment_{t}"))
            assert [r[0] for r in cur.fetchall()] == [f"idx_nps_busca_{t}"]
        page = get(s, token_de(login(s)), f"/painel/comentarios?produto={produto}&q=lentid%C3%A3o").text
        assert comentarios(page) == ["Muito [lento]", "Que [lentidão]"]
    finally:
        s.stop()
        conn.close()
