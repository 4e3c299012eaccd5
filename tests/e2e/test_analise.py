"""The panel's analysis page and answer export over HTTP, against the real server."""
import csv
import io
import re
import socket
import subprocess
import time
import urllib.parse
import uuid
from datetime import datetime
from zoneinfo import ZoneInfo

import pytest

from harness import Server
from test_painel import login, token_de

ROTAS = ("/painel/analise", "/painel/respostas.csv")
MESES = ("jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez")


@pytest.fixture(scope="module")
def token(server):
    return token_de(login(server))


def get(server, token, path):
    return server.request("GET", path, headers={"Cookie": f"uzo_nps_painel={token}"}, timeout=120)


def novo_produto(server, token):
    produto = "analise_" + uuid.uuid4().hex[:8]
    assert get(server, token, f"/painel/analise?produto={produto}").status == 200  # makes the table
    return produto


@pytest.mark.parametrize("rota", ROTAS)
def test_guarded_like_the_panel(server, token, database_url, rota):
    path = rota + "?produto=x"
    assert get(server, token, path).status in (200, 400)
    for cookie in (None, "uzo_nps_painel=" + "f" * 64, f"uzo_nps_painel={token[:-1]}"):
        r = server.request("GET", path, headers={"Cookie": cookie} if cookie else {})
        assert (r.status, r.header("Location")) == (302, "/painel/login"), cookie


def test_disabled_panel_refuses_both(database_url):
    s = Server(env={"DATABASE_URL": database_url}).start().wait_ready()
    try:
        for rota in ROTAS:
            r = s.request("GET", rota, headers={"Cookie": "uzo_nps_painel=" + "a" * 64})
            assert (r.status, r.body) == (401, b"painel desabilitado")
    finally:
        s.stop()


def test_panel_links_to_the_new_views(server, token):
    page = get(server, token, "/painel?produto=Meu+Produto&baixas=1").text
    head = page.split('<div class="card" style="margin-top:12px">')[0]
    assert head.index("</form>") < head.index('href="/painel/analise?produto=Meu+Produto"')
    assert 'href="/painel/respostas.csv?produto=Meu+Produto&amp;baixas=1"' in head
    assert "<main>" in page


def test_analysis_page_for_a_seeded_product(server, db, token):
    produto = novo_produto(server, token)
    with db.cursor() as cur:
        # Tenant "ruim": 3 answers 1, 2, 10 (NPS -33); "bom": 9, 10, 10 (NPS 100); "pouco": 1 answer.
        for inq, notas in (("ruim", (1, 2, 10)), ("bom", (9, 10, 10)), ("pouco", (1,))):
            for i, nota in enumerate(notas):
                cur.execute(
                    f"INSERT INTO nps_{produto} (inquilino_codigo, inquilino_nome, usuario_nome, status,"
                    " respondido_em, nota) VALUES (%s, %s, 'U', 'respondido', now() - %s * interval '1 day', %s)",
                    (inq, f"Empresa <{inq}>", i + 1, nota))
        cur.execute(f"INSERT INTO nps_{produto} (inquilino_codigo, inquilino_nome, usuario_nome, status)"
                    " VALUES ('ruim', 'x', 'U', 'pedido')")
    r = get(server, token, f"/painel/analise?produto={produto}")
    assert r.status == 200 and r.header("Content-Type") == "text/html; charset=utf-8"
    page = r.text
    # 7 answers: promoters 4, detractors 3 -> 57 - 43 = 14.
    assert "<strong>NPS 14</strong><span>7 respostas</span>" in page
    assert '<svg xmlns="http://www.w3.org/2000/svg"' in page and "<title id=\"tendencia-t\">" in page
    assert page.count("<circle") == 1
    ruim = page.index(f'href="/painel/analise?produto={produto}&amp;meses=12&amp;inquilino=ruim"')
    bom = page.index(f'href="/painel/analise?produto={produto}&amp;meses=12&amp;inquilino=bom"')
    assert ruim < bom and "inquilino=pouco" not in page
    assert "Empresa &lt;ruim&gt;" in page
    agora = datetime.now(ZoneInfo("America/Sao_Paulo"))  # the panel's zone
    mes = f"{MESES[agora.month - 1]}/{agora.year}"
    assert re.search(rf"<tr><td>{mes}</td><td>\d+</td><td>\d+</td><td>[\d.]+%</td></tr>", page)

    filtrado = get(server, token, f"/painel/analise?produto={produto}&inquilino=bom&meses=3").text
    assert "<strong>NPS 100</strong><span>3 respostas</span>" in filtrado
    assert 'name="inquilino" value="bom"' in filtrado and 'value="3"' in filtrado

    for meses in ("0", "37", "abc", "99999999999999999999"):
        r = get(server, token, f"/painel/analise?produto={produto}&meses={meses}")
        assert r.status == 400 and "1 a 36" in r.text, meses
    for inquilino in ("%ff%fe", "a%00b", "%c3"):
        r = get(server, token, f"/painel/analise?produto={produto}&inquilino={inquilino}")
        assert (r.status, r.text) == (400, "inquilino invalido"), inquilino
    assert not server.log_lines("erro ao calcular analise")
    bad = get(server, token, "/painel/analise?produto=" + urllib.parse.quote("!!")).text
    assert '<p class="badge">produto inválido</p>' in bad


def test_export_of_100000_answers_parses_back_to_the_table(server, db, token):
    produto = novo_produto(server, token)
    textos = ["simples", "vírgula, e \"aspas\"", "linha 1\nlinha 2\r\nlinha 3", "=SOMA(A1:A9)",
              "+55 11 5555", "-negativo", "@menção", "\tcom tab", "ação çé ü"]
    with db.cursor() as cur:
        cur.execute(
            f"INSERT INTO nps_{produto} (inquilino_codigo, inquilino_nome, usuario_codigo, usuario_nome,"
            " usuario_email, usuario_telefone, status, pedido_criado_em, respondido_em, nota, justificativa,"
            " idioma)"
            " SELECT 'inq' || (g %% 50), 'Empresa ' || (g %% 50), CASE WHEN g %% 7 = 0 THEN NULL ELSE 'u' || g END,"
            " 'Pessoa ' || g, CASE WHEN g %% 5 = 0 THEN NULL ELSE 'p' || g || '@x.com' END, '+55 ' || g,"
            " 'respondido', now() - g * interval '61 seconds', now() - g * interval '60 seconds',"
            " NULLIF(g %% 11, 0), (%s::text[])[1 + g %% %s], CASE WHEN g %% 3 = 0 THEN 'es' END"
            " FROM generate_series(1, 100000) g",
            (textos, len(textos)))
        cur.execute(f"INSERT INTO nps_{produto} (inquilino_codigo, inquilino_nome, usuario_nome, status, valida,"
                    " respondido_em, nota) VALUES ('inq1', 'x', 'invalida', 'respondido', false, now(), 1)")
        cur.execute(
            "SELECT id::text, respondido_em, pedido_criado_em, nota, usuario_nome, usuario_codigo, inquilino_nome,"
            f" inquilino_codigo, usuario_email, usuario_telefone, justificativa,"
            f" coalesce(idioma, 'pt-BR') FROM nps_{produto}"
            " WHERE valida ORDER BY respondido_em DESC, id DESC")
        linhas = cur.fetchall()

    r = get(server, token, f"/painel/respostas.csv?produto={produto}")
    assert r.status == 200
    assert r.header("Content-Type") == "text/csv; charset=utf-8"
    disp = r.header("Content-Disposition")
    assert disp.startswith(f'attachment; filename="respostas-{produto}-') and disp.endswith('.csv"')
    assert r.header("Transfer-Encoding") == "chunked"  # streamed, not built whole first
    assert r.body.startswith(b"\xef\xbb\xbf")
    lidas = list(csv.reader(io.StringIO(r.body[3:].decode("utf-8"), newline="")))
    assert lidas[0] == ["id", "respondido_em", "pedido_criado_em", "nota", "grupo", "usuario_nome",
                        "usuario_codigo", "inquilino_nome", "inquilino_codigo", "usuario_email",
                        "usuario_telefone", "justificativa", "idioma"]
    assert len(lidas) - 1 == len(linhas) == 100000

    def celula(v):
        if v is None:
            return ""
        v = str(v)
        return "'" + v if v[:1] in ("=", "+", "-", "@", "\t", "\r") else v

    def grupo(n):
        return "" if n is None else "detrator" if n <= 6 else "neutro" if n <= 8 else "promotor"

    for got, row in zip(lidas[1:], linhas):
        (id_, resp, ped, nota, unome, ucod, inome, icod, email, tel, just, idioma) = row
        assert datetime.fromisoformat(got[1]) == resp.replace(microsecond=0)
        assert datetime.fromisoformat(got[2]) == ped.replace(microsecond=0)
        assert got[1].endswith("-03:00")
        assert [got[0], got[3], got[4]] == [id_, celula(nota), grupo(nota)]
        assert got[5:-1] == [celula(v) for v in (unome, ucod, inome, icod, email, tel, just)]
        assert got[-1] == idioma  # "pt-BR" for rows from before the language was stored

    baixas = get(server, token, f"/painel/respostas.csv?produto={produto}&baixas=1&inquilino=inq3").body
    notas = [l[3] for l in csv.reader(io.StringIO(baixas[3:].decode(), newline=""))][1:]
    assert notas and all(1 <= int(n) <= 6 for n in notas)
    hoje_sp = lidas[1][1][:10]
    um_dia = get(server, token, f"/painel/respostas.csv?produto={produto}&desde={hoje_sp}&ate={hoje_sp}").body
    dias = {l[1][:10] for l in list(csv.reader(io.StringIO(um_dia[3:].decode(), newline="")))[1:]}
    assert dias == {hoje_sp}


@pytest.mark.parametrize("query,mensagem", [
    ("", "produto obrigatorio"),
    ("produto=!!", "produto invalido"),
    ("produto=p&desde=2025-02-30", "desde invalido: use uma data AAAA-MM-DD"),
    ("produto=p&ate=05/03/2025", "ate invalido: use uma data AAAA-MM-DD"),
    ("produto=p&desde=2025-03-02&ate=2025-03-01", "desde posterior a ate"),
    ("produto=p&baixas=sim", "baixas invalido: use 1 para notas de 1 a 6"),
    ("produto=p&inquilino=a%00b", "inquilino invalido"),
    ("produto=p&inquilino=%ff%fe", "inquilino invalido"),  # PostgreSQL refuses malformed UTF-8
    ("produto=%zz", "parametros invalidos"),
])
def test_export_refuses_bad_parameters(server, token, query, mensagem):
    r = get(server, token, "/painel/respostas.csv?" + query)
    assert (r.status, r.text) == (400, mensagem)


def test_an_abandoned_export_is_logged_as_canceled(server, db, token):
    produto = novo_produto(server, token)
    with db.cursor() as cur:
        cur.execute(
            f"INSERT INTO nps_{produto} (inquilino_codigo, inquilino_nome, usuario_nome, status,"
            " respondido_em, nota, justificativa) SELECT 'inq', 'Empresa', 'Pessoa ' || g, 'respondido',"
            " now() - g * interval '1 second', 1 + g % 10, repeat('x', 200) FROM generate_series(1, 200000) g")
    with socket.create_connection(("127.0.0.1", server.port), timeout=20) as sock:
        sock.sendall(f"GET /painel/respostas.csv?produto={produto} HTTP/1.1\r\nHost: x\r\n"
                     f"Cookie: uzo_nps_painel={token}\r\n\r\n".encode())
        assert sock.recv(65536).startswith(b"HTTP/1.1 200")
    # Closed with most of the file unread: the server's next writes fail.
    deadline = time.time() + 30
    while time.time() < deadline:
        linhas = [l for l in server.log_lines("http_request") if "/painel/respostas.csv" in l
                  and "status=499" in l and "cancelado=true" in l]
        if linhas:
            break
        time.sleep(0.1)
    assert linhas, server.log_lines("http_request")[-3:]
    assert not server.log_lines("erro ao exportar respostas")
    assert [l for l in server.log_lines("requisicao cancelada pelo cliente")
            if "rota=/painel/respostas.csv" in l and "level=INFO" in l]


def exportar_comentarios(server, db, token):
    """The export of answers with these comments, in each separator, and the comments."""
    produto = novo_produto(server, token)
    textos = {  # comment -> the cell a spreadsheet must show
        'ok;=HYPERLINK("http://evil/","x")': 'ok;\'=HYPERLINK("http://evil/","x")',
        "a\t=1+1": "a\t'=1+1",
        "x,@SOMA(1)": "x,'@SOMA(1)",
        "=1+1": "'=1+1",
        "-2;+3": "'-2;'+3",
        "linha 1\n=linha 2": "linha 1\n'=linha 2",
        'só "aspas"': 'só "aspas"',
        # Blanks a spreadsheet trims before the formula.
        "x; =1+1;y": "x;' =1+1;y",
        "x\n =8+8": "x\n' =8+8",
        " \t=2+2": "' \t'=2+2",
        'a,\t "-3': 'a,\'\t\' "-3',
    }
    with db.cursor() as cur:
        for i, texto in enumerate(textos):
            cur.execute(f"INSERT INTO nps_{produto} (inquilino_codigo, inquilino_nome, usuario_nome, status,"
                        " respondido_em, nota, justificativa) VALUES ('t', 'T;=1', 'U', 'respondido',"
                        " now() - %s * interval '1 minute', 5, %s)", (i, texto))
    corpos = {}
    for sep in (",", ";"):
        r = get(server, token, f"/painel/respostas.csv?produto={produto}&separador={urllib.parse.quote(sep)}")
        assert r.status == 200
        corpos[sep] = r.body[3:].decode("utf-8")
    return produto, textos, corpos


def test_export_cells_stay_whole_under_either_separator(server, db, token):
    produto, textos, corpos = exportar_comentarios(server, db, token)
    lidos = {sep: list(csv.reader(io.StringIO(corpo, newline=""), delimiter=sep))
             for sep, corpo in corpos.items()}
    assert lidos[","] == lidos[";"]
    comentario = lidos[","][0].index("justificativa")
    assert [l[comentario] for l in lidos[","][1:]] == list(textos.values())
    assert {l[7] for l in lidos[","][1:]} == {"T;'=1"}
    # Opened with another separator than the file's, as a spreadsheet in other settings would,
    # no cell becomes a formula.
    for sep, corpo in corpos.items():
        for outro in (",", ";", "\t"):
            for linha in csv.reader(io.StringIO(corpo, newline=""), delimiter=outro):
                for celula in linha:
                    assert not celula.lstrip(' \t"')[:1] in ("=", "+", "-", "@"), (sep, outro, celula)
    assert get(server, token, f"/painel/respostas.csv?produto={produto}&separador=x").text == \
        "separador invalido: use , ou ;"


def test_libreoffice_finds_no_formula_under_any_separator_trimming_spaces(server, db, token, tmp_path):
    _, _, corpos = exportar_comentarios(server, db, token)
    arquivos = []
    for nome, corpo in (("virgula", corpos[","]), ("ponto_e_virgula", corpos[";"])):
        (tmp_path / f"{nome}.csv").write_bytes(b"\xef\xbb\xbf" + corpo.encode("utf-8"))
        arquivos.append(str(tmp_path / f"{nome}.csv"))
    # The import filter's tokens: separator, text delimiter ("), UTF-8 (76), from line 1, no
    # column formats, default language, quoted fields not as text, no special numbers, two
    # export-only tokens, trim spaces (11th), an export-only token, evaluate formulas (13th).
    for separador in (44, 59, 9):
        saida = tmp_path / str(separador)
        subprocess.run(
            ["soffice", f"-env:UserInstallation=file://{tmp_path}/perfil", "--headless",
             f"--infilter=CSV:{separador},34,76,1,,0,false,false,false,false,true,false,true",
             "--convert-to", "fods", "--outdir", str(saida), *arquivos],
            check=True, capture_output=True, timeout=120)
        for arquivo in arquivos:
            nome = arquivo.rsplit("/", 1)[1].replace(".csv", ".fods")
            planilha = (saida / nome).read_text(encoding="utf-8")
            assert "<table:table-cell" in planilha and "'=1+1" in planilha.replace("&apos;", "'")
            assert "table:formula=" not in planilha, (separador, nome)


def test_analysis_names_products_as_sent_and_counts_scores_left_unsent(server, db, token):
    sufixo = uuid.uuid4().hex[:6]
    produto = f"gestao_facil_{sufixo}"
    assert get(server, token, f"/painel/analise?produto={produto}").status == 200  # makes the table
    with db.cursor() as cur:
        for status, nota in (("respondido", 9), ("respondido", 3), ("pedido", 8), ("pedido", 2),
                             ("pedido", None)):
            cur.execute(
                f"INSERT INTO nps_{produto} (produto_nome, inquilino_codigo, inquilino_nome, usuario_nome,"
                " status, respondido_em, nota) VALUES (%s, 't', 'T', 'U', %s, %s, %s)",
                (f"Gestão Fácil {sufixo}", status, "now()" if status == "respondido" else None, nota))
        cur.execute(f"UPDATE nps_{produto} SET respondido_em = now() WHERE status = 'respondido'")
    page = get(server, token, f"/painel/analise?produto={produto}").text
    assert f'<option value="{produto}" selected>Gestão Fácil {sufixo}</option>' in page
    # Two scores given without "Enviar", outside the NPS of the two answers.
    assert "sem clicar em &#34;Enviar&#34; no período: 2 (fora do NPS" in page
    assert "<strong>NPS 0</strong><span>2 respostas</span>" in page
    assert "sem respostas nos 30 dias anteriores" in page
    assert "sem respostas no período anterior de mesma duração" in page
    # The panel's own selector names them alike, and writes its months as the analysis does.
    painel = get(server, token, f"/painel?produto={produto}").text
    assert f'<option value="{produto}" selected>Gestão Fácil {sufixo}</option>' in painel
    agora = datetime.now(ZoneInfo("America/Sao_Paulo"))
    mes = f"<tr><td>{MESES[agora.month - 1]}/{agora.year}</td>"
    assert mes in painel and mes in page
