"""The tenant pages over HTTP: one tenant across products against a hand count, the at-risk mark,
the search and its suggestions."""
import html
import re
import urllib.parse
import uuid
from datetime import datetime, timedelta
from zoneinfo import ZoneInfo

import pytest

from test_painel import login, token_de

MESES = ("jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez")
ZONA = ZoneInfo("America/Sao_Paulo")
# A moment of the month before the current one, in the panel's zone.
MES_ANTERIOR = ("date_trunc('month', now() AT TIME ZONE 'America/Sao_Paulo')"
                " AT TIME ZONE 'America/Sao_Paulo' - interval '5 days'")


@pytest.fixture(scope="module")
def token(server):
    return token_de(login(server))


def get(server, token, path):
    return server.request("GET", path, headers={"Cookie": f"uzo_nps_painel={token}"}, timeout=60)


def rotulo(d):
    return f"{MESES[d.month - 1]}/{d.year}"


@pytest.fixture(scope="module")
def fixture(server, db, token):
    """Two products; tenant acme in both, beta in one, pouco with one answer."""
    sufixo = uuid.uuid4().hex[:6]
    a, b = "inqa_" + sufixo, "inqb_" + sufixo
    acme, beta, pouco = "acme" + sufixo, "beta" + sufixo, "pouco" + sufixo
    for p in (a, b):
        assert get(server, token, f"/painel/analise?produto={p}").status == 200  # table and rollup
    linhas = [  # table, tenant, name, when, score
        (a, acme, "Acme Gestão", "now()", 10), (a, acme, "Acme Gestão", "now()", 9),
        (a, acme, "Acme Gestão", "now()", 3),
        (a, acme, "Acme Antiga", MES_ANTERIOR, 1), (a, acme, "Acme Antiga", MES_ANTERIOR, 2),
        (b, acme, "Acme Gestão", "now() - interval '1 minute'", 5),
        (b, acme, "Acme Gestão", "now() - interval '1 minute'", 6),
        (b, acme, "Acme Gestão", "now() - interval '1 minute'", 7),
        (a, beta, "Beta Ltda", "now()", 10), (a, beta, "Beta Ltda", "now()", 10),
        (a, beta, "Beta Ltda", "now()", 9),
        (b, pouco, "Pouco", "now()", 1),
    ]
    with db.cursor() as cur:
        for t, inq, nome, quando, nota in linhas:
            cur.execute(
                f"INSERT INTO nps_{t} (produto_nome, inquilino_codigo, inquilino_nome, usuario_nome,"
                f" status, respondido_em, nota, justificativa) VALUES (%s, %s, %s, 'Ana', 'respondido',"
                f" {quando}, %s, %s)", (f"Produto {t[3].upper()}", inq, nome, nota, f"nota {nota}"))
        # Neither a request nor an invalid answer counts.
        cur.execute(f"INSERT INTO nps_{a} (inquilino_codigo, inquilino_nome, usuario_nome, status)"
                    " VALUES (%s, 'x', 'U', 'pedido')", (acme,))
        cur.execute(f"INSERT INTO nps_{a} (inquilino_codigo, inquilino_nome, usuario_nome, status,"
                    " valida, respondido_em, nota) VALUES (%s, 'x', 'U', 'respondido', false, now(), 1)",
                    (acme,))
    return dict(a=a, b=b, acme=acme, beta=beta, pouco=pouco)


def meses_da_pagina(page):
    """{section heading: [(month, d, n, p, total, nps)]} of the tenant page."""
    out = {}
    for nome, corpo in re.findall(r"<h2[^>]*>([^<]*): NPS mês a mês</h2>(.*?)</table>", page, re.S):
        out[html.unescape(nome)] = [tuple(c) for c in re.findall(
            r"<tr><td>([^<]*)</td><td>(-?\d+)</td><td>(-?\d+)</td><td>(-?\d+)</td><td>(-?\d+)</td>"
            r"<td><b>(-?\d+)</b></td></tr>", corpo)]
    return out


def test_tenant_page_matches_a_hand_count_from_rollup_and_from_the_table(server, db, token, fixture):
    agora = datetime.now(ZONA)
    antes = (agora.replace(day=1) - timedelta(days=5))
    esperado = {
        # acme in A: last month 1, 2 (NPS -100); this month 10, 9, 3: 2 promoters, 1 detractor.
        "Produto A": [(rotulo(antes), "2", "0", "0", "2", "-100"),
                      (rotulo(agora), "1", "0", "2", "3", "33")],
        "Produto B": [(rotulo(agora), "2", "1", "0", "3", "-67")],
    }
    for via in ("resumo", "tabela"):
        if via == "tabela":
            # A rollup counted in another zone is not read: the same figures come from the tables.
            with db.cursor() as cur:
                cur.execute("UPDATE uzonps_resumo_tabela SET zona = 'Asia/Tokyo' WHERE tabela IN (%s, %s)",
                            ("nps_" + fixture["a"], "nps_" + fixture["b"]))
        r = get(server, token, f"/painel/inquilino?codigo={fixture['acme']}")
        assert r.status == 200, via
        page = r.text
        assert meses_da_pagina(page) == esperado, via
        # Window of 3 months: 8 answers, 2 promoters, 5 detractors: 25 - 62.5 -> -37, at risk.
        assert "NPS -37 nos últimos 3 meses, 8 respostas" in page, via
        assert '<span class="risco">em risco</span>' in page.split("<form")[0], via
        # The newest name, and its answers across both products, newest first, invalid ones left out.
        assert "<h1" in page and "Acme Gestão" in page.split("</h1>")[0]
        notas = re.findall(r"<td><b>(\d+|-)</b>(?: <span class=\"muted\">\w+</span>)?</td>",
                           page.split('role="region" aria-label="Respostas do inquilino"')[1])
        assert sorted(notas) == sorted(["10", "9", "3", "1", "2", "5", "6", "7"]), via
        assert page.count("Produto B</td>") == 3
    with db.cursor() as cur:
        cur.execute("UPDATE uzonps_resumo_tabela SET zona = current_setting('TimeZone')"
                    " WHERE tabela IN (%s, %s)", ("nps_" + fixture["a"], "nps_" + fixture["b"]))


def test_tenant_page_links_and_place_for_follow_ups(server, token, fixture):
    page = get(server, token, f"/painel/inquilino?codigo={fixture['acme']}").text
    a, acme = fixture["a"], fixture["acme"]
    assert f'href="/painel/analise?produto={a}&amp;inquilino={acme}"' in page
    assert f'href="/painel/respostas.csv?produto={a}&amp;inquilino={acme}&amp;separador=%3B"' in page
    assert 'id="acompanhamentos"' in page


def test_unknown_tenant_and_bad_codes(server, token, fixture):
    r = get(server, token, "/painel/inquilino?codigo=ninguem" + uuid.uuid4().hex)
    assert r.status == 404 and "nenhuma resposta deste inquilino" in r.text
    r = get(server, token, "/painel/inquilino")
    assert (r.status, r.header("Location")) == (302, "/painel/inquilinos")
    assert get(server, token, "/painel/inquilino?codigo=a%00b").status == 400
    assert get(server, token, "/painel/inquilinos?q=%FF").status == 400
    # A page far beyond the last is empty, never an error.
    r = get(server, token, f"/painel/inquilino?codigo={fixture['acme']}&pagina=9223372036854775807")
    assert r.status == 200 and "Nenhuma resposta." in r.text


@pytest.mark.parametrize("busca, acha", [
    ("acme gestao", ["acme"]),   # case and accents aside
    ("BETA", ["beta"]),
    ("nenhum-inquilino-assim", []),
])
def test_search_by_name_or_code(server, token, fixture, busca, acha):
    page = get(server, token, "/painel/inquilinos?q=" + urllib.parse.quote_plus(busca)).text
    corpo = page.split('aria-label="Inquilinos"')[1]
    achados = re.findall(r'href="/painel/inquilino\?codigo=([^"]+)"', corpo)
    assert achados == [fixture[k] for k in acha]


def test_list_puts_tenants_at_risk_first(server, token, fixture):
    page = get(server, token, "/painel/inquilinos").text
    corpo = page.split('aria-label="Inquilinos"')[1]
    acme = corpo.index(f"codigo={fixture['acme']}")
    assert corpo.index(f"codigo={fixture['beta']}") > acme
    linha_pouco = re.search(rf"codigo={fixture['pouco']}.*?</tr>", corpo).group(0)
    assert "em risco" not in linha_pouco  # one answer is not enough
    assert re.search(rf"codigo={fixture['acme']}.*?</tr>", corpo).group(0).count("em risco") == 1


def test_exact_code_goes_to_the_tenant(server, token, fixture):
    r = get(server, token, f"/painel/inquilinos?q={fixture['beta']}")
    assert (r.status, r.header("Location")) == (302, f"/painel/inquilino?codigo={fixture['beta']}")


@pytest.mark.parametrize("rota", ["/painel/analise", "/painel/comentarios", "/painel/temas"])
def test_tenant_filters_suggest_codes_with_names(server, token, fixture, rota):
    page = get(server, token, f"{rota}?produto={fixture['a']}").text
    assert 'list="inquilinos-sugeridos"' in page
    datalist = page.split('<datalist id="inquilinos-sugeridos">')[1].split("</datalist>")[0]
    assert f'<option value="{fixture["acme"]}" label="Acme Gestão"></option>' in datalist
    assert fixture["pouco"] not in datalist  # a tenant of the other product only


@pytest.mark.parametrize("rota", ["/painel/inquilinos", "/painel/inquilino?codigo=x"])
def test_guarded_like_the_panel(server, rota):
    r = server.request("GET", rota)
    assert (r.status, r.header("Location")) == (302, "/painel/login")
