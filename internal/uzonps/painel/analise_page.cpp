/*
 * Turns one AnaliseDados into the analysis page by appending HTML to a single string from top to
 * bottom, so the order of the statements is the order on the screen. BuildAnaliseHTML writes the
 * cards and leaves the repeated pieces to helpers: Numero for a headline box, Tabela and
 * kFimTabela for the two ends of a table, Link for an address that keeps product and months. The
 * figures arrive already counted in `d`; only differences, percentages and placeholders are worked
 * out here. Texts of `d` that this code appends itself pass through HtmlEscape, or through
 * QueryEscape inside an address.
 */
#include "internal/uzonps/painel/analise_page.hpp"

#include <fmt/format.h>

#include "internal/uzonps/painel/grafico_svg.hpp"
#include "internal/uzonps/painel/painel_page.hpp"
#include "lib/http/html_escape.hpp"
#include "lib/http/url.hpp"

namespace uzonps {

namespace {

// Appended after EstiloPainel(), so at equal specificity these rules win over the panel's. Each
// legend entry sets its own `--c`, from which the coloured square takes its background. The
// minimum width reaches only a picture inside `.grafico`, which the trend has and the distribution
// has not.
constexpr std::string_view kEstiloAnalise =
    ".numeros{display:flex;gap:12px;flex-wrap:wrap}\n"
    ".numero{flex:1 1 220px;border:1px solid #eee;border-radius:10px;padding:10px}\n"
    ".numero strong{display:block;font-size:28px;margin:4px 0}\n"
    ".legenda{display:flex;gap:14px;flex-wrap:wrap;font-size:12px;color:#444;margin:6px 0}\n"
    ".legenda span::before{content:'';display:inline-block;width:10px;height:10px;"
    "margin-right:5px;vertical-align:-1px;background:var(--c)}\n"
    "h2{font-size:18px}\n"
    ".grafico svg{min-width:520px}\n";

constexpr std::string_view kBotao =
    R"(<button type="submit" style="padding:10px 14px;border-radius:10px;border:1px solid #111;background:#111;color:#fff;cursor:pointer">Aplicar</button>)";

// The result is ready for an href: its ampersands are already written as entities and its values
// are query-escaped, so escaping it again would break it. An empty `inquilino` leaves the
// parameter out, which is how the link to all tenants drops the filter while keeping product and
// months.
std::string Link(const contratos::AnaliseDados& d, std::string_view inquilino) {
  std::string out = "/painel/analise?produto=" + http::QueryEscape(d.Produto) +
                    "&amp;meses=" + std::to_string(d.Meses);
  if (!inquilino.empty()) out += "&amp;inquilino=" + http::QueryEscape(inquilino);
  return out;
}

// The sign is chosen apart from the magnitude because the minus is the typographic character, not
// the hyphen that formatting a negative number would give. With 40 now and 55 before, v is -15 and
// the text is "−15 pontos"; the other way round it is "+15 pontos".
std::string Variacao(std::int64_t agora, std::int64_t antes) {
  const std::int64_t v = agora - antes;
  if (v == 0) return "sem variação";
  return fmt::format("{}{} pontos", v > 0 ? "+" : "−", v > 0 ? v : -v);
}

// One headline box: the window's NPS and answers, and the change against the one before.
void Numero(std::string& out, std::string_view nome, std::string_view anterior,
            const contratos::ContagemNotas& atual, const contratos::ContagemNotas& antes) {
  out += fmt::format("<div class=\"numero\"><span class=\"muted\">{}</span>", nome);
  // A window without answers has no score to show, so it gets a dash; an NPS of 0 is a real result
  // and is printed as a number.
  if (atual.Total() == 0) {
    out += "<strong>NPS —</strong><span>sem respostas</span>";
  } else {
    out +=
        fmt::format("<strong>NPS {}</strong><span>{} respostas</span>", atual.NPS(), atual.Total());
  }
  out += "<br><span class=\"muted\">";
  // The earlier window is tested first, so two empty windows say only that there were no earlier
  // answers. If just the current one is empty, the earlier figures stand without a difference,
  // since there is nothing to compare them with.
  if (antes.Total() == 0) {
    out += fmt::format("sem respostas {}", anterior);
  } else if (atual.Total() == 0) {
    out += fmt::format("{}: NPS {}, {} respostas", anterior, antes.NPS(), antes.Total());
  } else {
    // Both windows have answers here. An NPS of 40 after 55 from 80 answers reads "−15 pontos em
    // relação aos 30 dias anteriores (NPS 55, 80 respostas)", so `anterior` has to bring its own
    // "ao" or "aos".
    out += fmt::format("{} em relação {} (NPS {}, {} respostas)",
                       Variacao(atual.NPS(), antes.NPS()), anterior, antes.NPS(), antes.Total());
  }
  out += "</span></div>\n";
}

// Leaves the region, the table and its body open: the caller appends the rows and then kFimTabela.
// `nome` and the headings go out unescaped, so pass fixed text, not data. The tabindex lets
// keyboard users focus the region and scroll it.
void Tabela(std::string& out, std::string_view nome,
            std::initializer_list<std::string_view> cabecalho) {
  out += fmt::format(
      "<div class=\"rolagem\" tabindex=\"0\" role=\"region\" aria-label=\"{}\"><table>\n"
      "<thead><tr>",
      nome);
  for (auto c : cabecalho) out += fmt::format("<th scope=\"col\">{}</th>", c);
  out += "</tr></thead>\n<tbody>\n";
}

// Closes what Tabela opened, innermost first. The card around the table stays open for the caller
// to close.
constexpr std::string_view kFimTabela = "</tbody>\n</table></div>\n";

}  // namespace

std::string BuildAnaliseHTML(const contratos::AnaliseDados& d) {
  std::string out = R"(<!doctype html>
<html lang="pt-br">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>u-zo.nps • Análise</title>
<style>
)";
  out += EstiloPainel();
  out += kEstiloAnalise;
  out += "</style>\n</head>\n<body>\n<main>\n";

  out += R"(<div class="top"><div class="card">)";
  out += "\n<h1 style=\"margin:0 0 8px\">u-zo.nps • Análise</h1>\n";
  // An error adds the badge but does not cut the page short: the sections below are still built
  // from whatever `d` holds.
  if (!d.MsgErro.empty()) out += "<p class=\"badge\">" + http::HtmlEscape(d.MsgErro) + "</p>\n";
  out +=
      R"(<form method="GET" action="/painel/analise" style="display:flex;gap:10px;flex-wrap:wrap;align-items:center">)";
  SeletorProduto(out, d.Produtos, d.Produto);
  // The min and max only guide the browser's form; a typed address gets past them, so the period
  // still has to be checked when the request is read. The button is passed as an argument, so its
  // text is not parsed for format fields.
  out += fmt::format(
      "<label class=\"muted\" for=\"meses\">Meses</label>\n<input id=\"meses\" name=\"meses\" "
      "type=\"number\" min=\"1\" max=\"36\" value=\"{}\" style=\"width:6em\">\n"
      "<label class=\"muted\" for=\"inquilino\">Inquilino</label>\n<input id=\"inquilino\" "
      "name=\"inquilino\" value=\"{}\" placeholder=\"código (opcional)\">\n{}\n</form>\n",
      d.Meses, http::HtmlEscape(d.Inquilino), kBotao);
  // The export link carries product and tenant but no dates, so the download is not limited to the
  // months shown on the page.
  out += "<p class=\"atalhos\"><a href=\"/painel?produto=" + http::QueryEscape(d.Produto) +
         "\">Painel</a> <a href=\"/painel/respostas.csv?produto=" + http::QueryEscape(d.Produto);
  if (!d.Inquilino.empty()) out += "&amp;inquilino=" + http::QueryEscape(d.Inquilino);
  out += "\">Exportar CSV</a>";
  if (!d.Inquilino.empty()) out += " <a href=\"" + Link(d, "") + "\">Todos os inquilinos</a>";
  out += "</p>\n</div></div>\n";

  // Headline.
  out += R"(<div class="card" style="margin-top:12px">)";
  out += "\n<h2 style=\"margin:0 0 8px\">Resumo</h2>\n<div class=\"numeros\">\n";
  Numero(out, "Últimos 30 dias", "aos 30 dias anteriores", d.Resumo.Ultimos30,
         d.Resumo.Anteriores30);
  Numero(out, fmt::format("Período: {} meses e o mês atual", d.Meses),
         "ao período anterior de mesma duração", d.Resumo.Periodo, d.Resumo.PeriodoAnterior);
  out += "</div>\n</div>\n";

  // Trend.
  out += R"(<div class="card" style="margin-top:12px">)";
  out += "\n<h2 style=\"margin:0 0 8px\">NPS mês a mês</h2>\n";
  // On a phone the picture keeps a legible size and scrolls sideways inside its card.
  out +=
      "<div class=\"rolagem grafico\" tabindex=\"0\" role=\"region\" "
      "aria-label=\"Gráfico: NPS mês a mês\">\n";
  out += GraficoTendencia(d.PorMes);
  out += "</div>\n";
  out +=
      "<p class=\"legenda\" aria-hidden=\"true\"><span style=\"--c:#c0392b\">detratores</span>"
      "<span style=\"--c:#b7950b\">neutros</span><span style=\"--c:#1e8449\">promotores</span>"
      "<span style=\"--c:#111\">NPS (linha)</span></p>\n";
  Tabela(out, "NPS mês a mês", {"Mês", "Detratores", "Neutros", "Promotores", "Total", "NPS"});
  // The table repeats the picture's months as text. Total can exceed the sum of the three groups,
  // because answers without a score count in it alone.
  for (const auto& m : d.PorMes) {
    const auto& n = m.Notas;
    out += fmt::format(
        "<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td><b>{}</b></td></tr>\n",
        http::HtmlEscape(m.Mes), n.Detratores(), n.Neutros(), n.Promotores(), n.Total(),
        n.Total() == 0 ? std::string("-") : std::to_string(n.NPS()));
  }
  out += kFimTabela;
  out += "</div>\n";

  // Distribution.
  out += R"(<div class="card" style="margin-top:12px">)";
  out += "\n<h2 style=\"margin:0 0 8px\">Distribuição das notas</h2>\n";
  // Picture and table read the same counters, the whole period's, so their numbers agree.
  out += GraficoDistribuicao(d.Resumo.Periodo);
  Tabela(out, "Distribuição das notas",
         {"Nota", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "Sem nota"});
  out += "<tr><th scope=\"row\">Respostas</th>";
  // The index is the score itself. Slot 0 holds the answers without a score and is written after
  // the loop, to fall under the last heading, "Sem nota".
  for (int k = 1; k <= 10; ++k) out += fmt::format("<td>{}</td>", d.Resumo.Periodo.N[k]);
  out += fmt::format("<td>{}</td></tr>\n", d.Resumo.Periodo.N[0]);
  out += kFimTabela;
  out += "</div>\n";

  // Response rate.
  out += R"(<div class="card" style="margin-top:12px">)";
  out += "\n<h2 style=\"margin:0 0 8px\">Taxa de resposta</h2>\n";
  out +=
      "<p class=\"muted\">Pedidos de pesquisa criados em cada mês e quantos deles foram "
      "respondidos.</p>\n";
  Tabela(out, "Taxa de resposta", {"Mês", "Pedidos", "Respondidos", "Taxa"});
  for (const auto& m : d.PorMes) {
    std::string taxa = "-";
    // Guards the division: a month without requests shows "-", not a rate of zero. With 37
    // answered out of 120 the rate is 3700 / 120, printed as "30.8%".
    if (m.Pedidos > 0) {
      taxa = fmt::format("{:.1f}%",
                         static_cast<double>(m.Respondidos) * 100 / static_cast<double>(m.Pedidos));
    }
    out += fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>\n",
                       http::HtmlEscape(m.Mes), m.Pedidos, m.Respondidos, taxa);
  }
  out += kFimTabela;
  out += "</div>\n";

  // Tenants.
  out += R"(<div class="card" style="margin-top:12px">)";
  out += "\n<h2 style=\"margin:0 0 8px\">Inquilinos com menor NPS</h2>\n";
  out += "<p class=\"muted\">Com pelo menos 3 respostas no período.</p>\n";
  Tabela(out, "Inquilinos com menor NPS", {"Inquilino", "Respostas", "NPS", "Última resposta"});
  // Rows keep the order in which they came, and the minimum of 3 answers stated above the table is
  // not enforced in this loop.
  for (const auto& i : d.Inquilinos) {
    // The name links back to this page filtered by the tenant's code, with the same product and
    // months. A tenant without a last answer time gets "-".
    out += fmt::format(
        "<tr><td><a href=\"{}\">{}</a> <span class=\"muted\">({})</span></td><td>{}</td>"
        "<td><b>{}</b></td><td>{}</td></tr>\n",
        Link(d, i.Codigo), http::HtmlEscape(i.Nome), http::HtmlEscape(i.Codigo), i.Respostas, i.NPS,
        i.Ultima ? http::HtmlEscape(formatarDataPainel(*i.Ultima)) : std::string("-"));
  }
  out += kFimTabela;
  out += "</div>\n</main>\n</body>\n</html>\n";
  return out;
}

}  // namespace uzonps
