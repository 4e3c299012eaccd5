/*
 * Builds the panel page by appending to one string: head and styles, filter form, monthly table,
 * answers table and page links. Text taken from the data goes through HtmlEscape, or QueryEscape
 * inside links, before it is appended; only numbers go in as they are. The form uses GET, so the
 * filters live in the address, and the page links repeat them. Date formatting, page-number
 * parsing and the product selector are separate functions that can be used without building the
 * page.
 */
#include "internal/uzonps/painel/painel_page.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "internal/contratos/idioma.hpp"
#include "internal/uzonps/painel/painel_estilo.hpp"
#include "lib/http/html_escape.hpp"
#include "lib/http/url.hpp"

namespace uzonps {

namespace {

// Ends inside an open style element: EstiloPainel must follow, and kFim closes the element and
// opens the body.
constexpr std::string_view kInicio = R"(<!doctype html>
<html lang="pt-br">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>u-zo.nps • Painel</title>
<style>
)";

constexpr std::string_view kEstilo =
    R"(body{font-family:system-ui,-apple-system,Segoe UI,Roboto,Helvetica,Arial,sans-serif;margin:0;padding:18px;background:#fafafa;color:#111}
.top{display:flex;gap:12px;flex-wrap:wrap;align-items:center}
.card{background:#fff;border:1px solid #e5e5e5;border-radius:12px;padding:14px}
select,input{padding:10px;border:1px solid #ddd;border-radius:10px}
a{color:#111}
table{width:100%;border-collapse:collapse;font-size:13px}
th,td{padding:8px;border-bottom:1px solid #eee;text-align:left;vertical-align:top}
.muted{color:#666;font-size:12px}
.badge{display:inline-block;padding:2px 8px;border-radius:999px;background:#f2f2f2;border:1px solid #e5e5e5;font-size:12px}
)";

constexpr std::string_view kFim = R"(</style>
</head>
<body>
<main>
)";

// Repeats the active filters so that another page continues the same list. Product "loja" with low
// scores, language "es" and page 2 gives "/painel?produto=loja&baixas=1&idioma=es&pagina=2".
void LinkPagina(std::string& out, const contratos::PainelDados& d, std::int64_t pagina) {
  out += "/painel?produto=";
  out += http::QueryEscape(d.Produto);
  if (d.SomenteBaixas) out += "&baixas=1";
  if (!d.Idioma.empty()) out += "&idioma=" + http::QueryEscape(d.Idioma);
  out += "&pagina=";
  out += std::to_string(pagina);
}

// A missing value and an empty one both show as "-".
std::string celulaOuTraco(const std::optional<std::string>& v) {
  return v && !v->empty() ? http::HtmlEscape(*v) : "-";
}

}  // namespace

void SeletorProduto(std::string& out, const std::vector<std::string>& produtos,
                    std::string_view produto) {
  out +=
      "\n<label class=\"muted\" for=\"produto\">Produto</label>\n<select id=\"produto\" "
      "name=\"produto\">\n";
  for (const auto& p : produtos) {
    std::string e = http::HtmlEscape(p);
    // The comparison uses the raw name, since an escaped "A&amp;B" would never equal the "A&B" in
    // `produto`. If nothing matches, the browser shows the first option.
    out +=
        "<option value=\"" + e + "\"" + (p == produto ? " selected" : "") + ">" + e + "</option>\n";
  }
  out += "</select>\n";
}

// The shared rules come last, so they win over the panel's own rules of equal specificity.
std::string EstiloPainel() { return std::string(kEstilo) + std::string(kEstiloAcessivel); }

cctz::time_zone CarregarZonaPainel() {
  cctz::time_zone z;
  // A failed load leaves UTC in `z`, so the fallback has to overwrite it; -10800 seconds is three
  // hours behind UTC.
  if (!cctz::load_time_zone("America/Sao_Paulo", &z)) {
    z = cctz::fixed_time_zone(std::chrono::seconds(-10800));
  }
  return z;
}

// For example, 02:30 UTC on 1 January 2024 in a zone three hours behind gives "31/12/2023 23:30".
std::string FormatarDataEm(std::chrono::system_clock::time_point t, const cctz::time_zone& z) {
  return cctz::format("%d/%m/%Y %H:%M", std::chrono::time_point_cast<cctz::seconds>(t), z);
}

std::string formatarDataPainel(std::chrono::system_clock::time_point t) {
  // Loaded on the first call and kept for the life of the process, which spares a zone lookup for
  // each table row.
  static const cctz::time_zone zona = CarregarZonaPainel();
  return FormatarDataEm(t, zona);
}

// Examples: " +3abc" gives 3, "-2" gives 1, "+-5" gives 1, and a number too large for 64 bits
// gives 1.
std::int64_t PaginaDoParametro(std::string_view v) {
  std::size_t i = v.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string_view::npos) return 1;
  bool negativo = v[i] == '-';
  if (v[i] == '+' || v[i] == '-') ++i;
  // Digits only from here: from_chars must not take a second sign.
  if (i == v.size() || v[i] < '0' || v[i] > '9') return 1;
  std::int64_t n = 0;
  auto [ptr, ec] = std::from_chars(v.data() + i, v.data() + v.size(), n);
  // The sign was skipped before parsing, so "-7" arrives here as 7 and only `negativo` rejects it.
  // "0" fails the last test.
  if (ec != std::errc() || negativo || n < 1) return 1;
  return n;
}

std::string BuildPainelHTML(const contratos::PainelDados& d) {
  std::string out(kInicio);
  out += EstiloPainel();
  out += kFim;
  out += R"(<div class="top"><div class="card">)";
  out += "\n<h1 style=\"margin:0 0 8px\">u-zo.nps • Painel</h1>\n";
  // An error does not replace the page: it appears as a badge above the form, and tables without
  // data show just their headings.
  if (!d.MsgErro.empty()) out += "<p class=\"badge\">" + http::HtmlEscape(d.MsgErro) + "</p>\n";
  out +=
      R"(<form method="GET" action="/painel" style="display:flex;gap:10px;flex-wrap:wrap;align-items:center">)";
  SeletorProduto(out, d.Produtos, d.Produto);
  // An unticked box sends no parameter at all, which the handler reads as every score; ticked, it
  // sends the "1" the handler looks for.
  out += "<label class=\"muted\"><input type=\"checkbox\" name=\"baixas\" value=\"1\"";
  if (d.SomenteBaixas) out += " checked";
  out += "> notas baixas (&lt;=6)</label>\n";
  out +=
      "<label class=\"muted\" for=\"idioma\">Idioma</label>\n<select id=\"idioma\" "
      "name=\"idioma\">\n";
  // With no language selected, the first option (every language) shows.
  out += "<option value=\"\">todos</option>\n";
  for (std::string_view i : contratos::kIdiomas) {
    const std::string e = http::HtmlEscape(i);
    out += "<option value=\"" + e + "\"" + (i == d.Idioma ? " selected" : "") + ">" + e +
           "</option>\n";
  }
  out += "</select>\n";
  out +=
      R"(<button type="submit" style="padding:10px 14px;border-radius:10px;border:1px solid #111;background:#111;color:#fff;cursor:pointer">Aplicar</button>)";
  out += "\n</form>\n";
  out += "<p class=\"atalhos\"><a href=\"/painel/analise?produto=" + http::QueryEscape(d.Produto) +
         "\">Análise</a> <a href=\"/painel/respostas.csv?produto=" + http::QueryEscape(d.Produto) +
         (d.SomenteBaixas ? "&baixas=1" : "") + "\">Exportar CSV</a></p>\n";
  out += "</div></div>\n";

  out += R"(<div class="card" style="margin-top:12px">)";
  out +=
      "\n<h2 style=\"margin:0 0 8px\">NPS mês a "
      "mês</h2>\n<div class=\"rolagem\" tabindex=\"0\" role=\"region\" aria-label=\"NPS mês a "
      "mês\"><table>\n<thead><tr><th>Mês</th><th>Detratores</th>"
      "<th>Neutros</th><th>Promotores</th><th>Total</th><th>NPS</th></tr></thead>\n<tbody>\n";
  // Rows follow the order of `d.Meses`, and the score is printed as supplied, not recalculated
  // from the counts.
  for (const auto& m : d.Meses) {
    out += fmt::format(
        "<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td><b>{}</b></td></tr>\n",
        http::HtmlEscape(m.Mes), m.Detratores, m.Neutros, m.Promotores, m.Total, m.NPS);
  }
  out += "</tbody>\n</table></div>\n</div>\n";

  out += R"(<div class="card" style="margin-top:12px">)";
  out +=
      "\n<h2 style=\"margin:0 0 "
      "8px\">Respostas</h2>\n<div class=\"rolagem\" tabindex=\"0\" role=\"region\" "
      "aria-label=\"Respostas\"><table>\n<thead><tr><th>Data</th><th>Nota</th><th>Idioma</th>"
      "<th>Usuário</th><th>Inquilino</th><th>Email</th><th>Telefone</th><th>Comentário</th></tr>"
      "</thead>\n<tbody>\n";
  for (const auto& r : d.Respostas) {
    // An entry without an answer date shows when its request was created.
    out += "<tr><td>" +
           http::HtmlEscape(formatarDataPainel(r.RespondidoEm.value_or(r.PedidoCriadoEm)));
    // Tests whether a score is present, not its value, so a score of 0 prints "0" and only a
    // missing one prints "-".
    out += "</td><td><b>" + (r.Nota ? std::to_string(*r.Nota) : std::string("-")) + "</b></td><td>";
    out += http::HtmlEscape(r.Idioma) + "</td><td>";
    out += http::HtmlEscape(r.UsuarioNome);
    if (r.UsuarioCodigo)
      out += " <span class=\"muted\">(" + http::HtmlEscape(*r.UsuarioCodigo) + ")</span>";
    out += "</td><td>" + http::HtmlEscape(r.InquilinoNome) + " <span class=\"muted\">(" +
           http::HtmlEscape(r.InquilinoCodigo) + ")</span></td>";
    out += "<td>" + celulaOuTraco(r.UsuarioEmail) + "</td><td>" + celulaOuTraco(r.UsuarioTelefone) +
           "</td>";
    // Unlike email and phone, a missing comment leaves the cell empty.
    out += "<td>" + (r.Justificativa ? http::HtmlEscape(*r.Justificativa) : std::string()) +
           "</td></tr>\n";
  }
  out += "</tbody>\n</table></div>\n";

  out += R"(<div style="display:flex;justify-content:flex-end;gap:10px;margin-top:10px">)";
  out += "\n<a class=\"badge\" href=\"";
  // On page 3 the links lead to 2 and 4; on page 1 "Anterior" links to page 1 itself. `d` holds no
  // total, so "Próxima" is shown even when no further answers exist.
  LinkPagina(out, d, d.Pagina > 1 ? d.Pagina - 1 : 1);
  out += "\">Anterior</a>\n<span class=\"muted\">Página " + std::to_string(d.Pagina) + "</span>\n";
  out += "<a class=\"badge\" href=\"";
  // The largest page links to itself rather than wrap around.
  LinkPagina(out, d, d.Pagina < std::numeric_limits<std::int64_t>::max() ? d.Pagina + 1 : d.Pagina);
  out += "\">Próxima</a>\n</div>\n</div>\n</main>\n</body>\n</html>\n";
  return out;
}

}  // namespace uzonps
