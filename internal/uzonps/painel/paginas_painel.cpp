/*
 * Shapes already gathered figures, answers and comments into the records that the page templates
 * read, and passes them to RenderPagina, whose result or error is returned as it is. The panel and
 * the analysis build their records directly; the explorer and the themes page both start from
 * RegistroComentarios and append their own fields. Each record must be complete, CSV links
 * included, before it is moved into RenderPagina. Links between pages carry the current filters in
 * their query, so moving about keeps the selection. No state is shared between calls.
 */
#include "internal/uzonps/painel/paginas_painel.hpp"

#include <fmt/format.h>

#include <limits>

#include "internal/contratos/acompanhamento.hpp"
#include "internal/contratos/grupo_nps.hpp"
#include "internal/contratos/idioma.hpp"
#include "internal/uzonps/painel/grafico_svg.hpp"
#include "internal/uzonps/painel/grupo_parametro.hpp"
#include "internal/uzonps/painel/link_csv.hpp"
#include "internal/uzonps/painel/paginas_inquilinos.hpp"
#include "internal/uzonps/painel/painel_page.hpp"
#include "lib/http/url.hpp"

namespace uzonps {

namespace {

// A product, query-escaped by the program for the query of the page's own links.
tmpl::Value Consulta(std::string_view s) { return tmpl::Trusted{http::QueryEscape(s)}; }

// The selector's options; with `nomes`, each shows the name as sent where known.
tmpl::List Produtos(const std::vector<std::string>& lista, std::string_view produto,
                    const std::map<std::string, std::string>& nomes = {}) {
  // Nome stays the product as listed, which is also what decides Selecionado; Rotulo is only the
  // name to show, and an empty value when `nomes` has no entry. Callers that pass no map get no
  // labels at all.
  tmpl::List out;
  for (const auto& p : lista) {
    auto nome = nomes.find(p);
    out.push_back(tmpl::Record{{"Nome", p},
                               {"Selecionado", p == produto},
                               {"Rotulo", nome == nomes.end() ? tmpl::Value() : nome->second}});
  }
  return out;
}

// Absent and empty contact details look the same on the page: a dash.
std::string OuTraco(const std::optional<std::string>& v) { return v && !v->empty() ? *v : "-"; }

// The sign is written separately because the minus is the typographic "−", so the number itself
// must be made positive first. From 55 to 40, v is -15 and the text is "−15 pontos"; from 25 to 40
// it is "+15 pontos".
std::string Variacao(std::int64_t agora, std::int64_t antes) {
  const std::int64_t v = agora - antes;
  if (v == 0) return "sem variação";
  return fmt::format("{}{} pontos", v > 0 ? "+" : "−", v > 0 ? v : -v);
}

// One headline box: the window's NPS and answers, and the change against the one before.
// `anterior` names the window before as "em relação" takes it ("aos 30 dias anteriores"),
// `noAnterior` as a place in time ("nos 30 dias anteriores").
tmpl::Value Numero(std::string nome, std::string_view anterior, std::string_view noAnterior,
                   const contratos::ContagemNotas& atual, const contratos::ContagemNotas& antes) {
  // The earlier window is tested first, so when both are empty the text only says that the earlier
  // one had no answers. A change is worded only when both have answers, as an NPS without any
  // would give a false difference. With 40 now and 25 before over 80 answers: "+15 pontos em
  // relação aos 30 dias anteriores (NPS 25, 80 respostas)".
  std::string comparacao;
  if (antes.Total() == 0) {
    comparacao = fmt::format("sem respostas {}", noAnterior);
  } else if (atual.Total() == 0) {
    comparacao = fmt::format("{}: NPS {}, {} respostas", noAnterior, antes.NPS(), antes.Total());
  } else {
    comparacao =
        fmt::format("{} em relação {} (NPS {}, {} respostas)", Variacao(atual.NPS(), antes.NPS()),
                    anterior, antes.NPS(), antes.Total());
  }
  // NPS is filled in even when the window has no answers; Vazio is what tells that case from a
  // real score.
  return tmpl::Record{{"Nome", std::move(nome)},
                      {"Vazio", atual.Total() == 0},
                      {"NPS", atual.NPS()},
                      {"Total", atual.Total()},
                      {"Comparacao", std::move(comparacao)}};
}

}  // namespace

// Also used for each product on the tenant's page, so a change of field names here touches both
// templates. The months keep their order, and NPS is passed as a number even for a month whose
// Total is 0, unlike the analysis table, which writes "-".
tmpl::List LinhasMensais(const std::vector<contratos::NPSMensal>& meses) {
  tmpl::List out;
  for (const auto& m : meses) {
    out.push_back(tmpl::Record{{"Mes", NomeDoMes(m.Mes)},
                               {"Detratores", m.Detratores},
                               {"Neutros", m.Neutros},
                               {"Promotores", m.Promotores},
                               {"Total", m.Total},
                               {"NPS", m.NPS}});
  }
  return out;
}

// Builds the rows and selectors first, then one record with everything. The filters appear twice
// in it: plain, for the form, and query-escaped (ProdutoQuery, IdiomaQuery), for links. The two
// must not be swapped, since the escaped ones are marked as trusted and bypass the template's own
// escaping.
std::expected<std::string, errors::Error> BuildPainelHTML(const contratos::PainelDados& d) {
  tmpl::List meses = LinhasMensais(d.Meses);
  tmpl::List respostas;
  // The request's creation date stands in when the answer has no date of its own. TemUsuarioCodigo
  // goes along with the optional code so that the template can tell an absent code from an empty
  // one.
  for (const auto& r : d.Respostas) {
    respostas.push_back(
        tmpl::Record{{"Data", formatarDataPainel(r.RespondidoEm.value_or(r.PedidoCriadoEm))},
                     {"Nota", r.Nota ? std::to_string(*r.Nota) : std::string("-")},
                     {"Idioma", r.Idioma},
                     {"UsuarioNome", r.UsuarioNome},
                     {"TemUsuarioCodigo", r.UsuarioCodigo.has_value()},
                     {"UsuarioCodigo", r.UsuarioCodigo},
                     {"InquilinoNome", r.InquilinoNome},
                     {"InquilinoCodigo", r.InquilinoCodigo},
                     {"Email", OuTraco(r.UsuarioEmail)},
                     {"Telefone", OuTraco(r.UsuarioTelefone)},
                     {"Comentario", r.Justificativa.value_or("")},
                     {"Estado", r.Estado},
                     // A normalised product and an id the database gave are plain in a path.
                     {"Link", fmt::format("/painel/respostas/{}/{}", d.Produto, r.ID)}});
  }
  // The options follow the contract's list, so a state added there appears here too. If d.Estado
  // matches none of them, no option is marked.
  tmpl::List estados;
  for (std::string_view e : contratos::kEstadosAcompanhamento) {
    estados.push_back(tmpl::Record{{"Valor", std::string(e)}, {"Selecionado", e == d.Estado}});
  }
  // Above kMaxAtrasadas the figure is given only as "mais de" that limit; a count equal to the
  // limit is still written as an exact number.
  const std::string atrasadas = d.Atrasadas > contratos::kMaxAtrasadas
                                    ? fmt::format("mais de {}", contratos::kMaxAtrasadas)
                                    : std::to_string(d.Atrasadas);
  // Marked in the same way as the states: by equality with the current filter.
  tmpl::List idiomas;
  for (std::string_view i : contratos::kIdiomas) {
    idiomas.push_back(tmpl::Record{{"Valor", std::string(i)}, {"Selecionado", i == d.Idioma}});
  }
  // The largest page links to itself rather than wrap around.
  const std::int64_t proxima =
      d.Pagina < std::numeric_limits<std::int64_t>::max() ? d.Pagina + 1 : d.Pagina;
  // Anterior never goes below 1, so on the first page it points to that page itself.
  tmpl::Record v{{"Titulo", "u-zo.nps • Painel"},
                 {"Tela", "painel"},
                 {"MsgErro", d.MsgErro},
                 {"Produtos", Produtos(d.Produtos, d.Produto, d.NomesProdutos)},
                 {"ProdutoQuery", Consulta(d.Produto)},
                 {"SomenteBaixas", d.SomenteBaixas},
                 {"Idiomas", std::move(idiomas)},
                 {"Idioma", d.Idioma},
                 {"IdiomaQuery", Consulta(d.Idioma)},
                 {"Meses", std::move(meses)},
                 {"Respostas", std::move(respostas)},
                 {"Pagina", d.Pagina},
                 {"Anterior", d.Pagina > 1 ? d.Pagina - 1 : 1},
                 {"Proxima", proxima},
                 {"Estados", std::move(estados)},
                 {"Estado", d.Estado},
                 {"SomenteAtrasadas", d.SomenteAtrasadas},
                 {"Atrasadas", atrasadas},
                 {"TemAtrasadas", d.Atrasadas > 0},
                 {"DiasSemAcompanhamento", d.DiasSemAcompanhamento}};
  // The filters are plain strings in which empty means unset, while the CSV options are optional.
  // Passing "" through would give a filter that is present but empty, so it becomes nullopt. This
  // must come before `v` is moved below.
  AddLinksCSV(v, d.Produto,
              {.SomenteNotasBaixas = d.SomenteBaixas,
               .Idioma = d.Idioma.empty() ? std::nullopt : std::optional<std::string>(d.Idioma),
               .Estado = d.Estado.empty() ? std::nullopt : std::optional<std::string>(d.Estado)});
  return RenderPagina("painel", std::move(v));
}

// Covers two comparisons, a table by month, the spread of scores, the tenants and two charts. The
// charts are drawn from the same d.PorMes and d.Resumo as the tables, so picture and figures
// agree.
std::expected<std::string, errors::Error> BuildAnaliseHTML(const contratos::AnaliseDados& d) {
  // The first box has a fixed window of 30 days; the second follows the chosen number of months.
  // Each is paired with the window just before it, and the two phrasings are needed because Numero
  // places them in different sentences.
  tmpl::List numeros{
      Numero("Últimos 30 dias", "aos 30 dias anteriores", "nos 30 dias anteriores",
             d.Resumo.Ultimos30, d.Resumo.Anteriores30),
      Numero(fmt::format("Período: {} meses e o mês atual", d.Meses),
             "ao período anterior de mesma duração", "no período anterior de mesma duração",
             d.Resumo.Periodo, d.Resumo.PeriodoAnterior)};
  // The rate is "-" for a month without requests, which also avoids dividing by zero. The counts
  // are converted to double so that the fraction survives: 1 answered of 3 requested gives
  // "33.3%", where whole numbers would give 33.
  tmpl::List porMes;
  for (const auto& m : d.PorMes) {
    const auto& n = m.Notas;
    std::string taxa = "-";
    if (m.Pedidos > 0) {
      taxa = fmt::format("{:.1f}%",
                         static_cast<double>(m.Respondidos) * 100 / static_cast<double>(m.Pedidos));
    }
    porMes.push_back(
        tmpl::Record{{"Mes", NomeDoMes(m.Mes)},
                     {"Detratores", n.Detratores()},
                     {"Neutros", n.Neutros()},
                     {"Promotores", n.Promotores()},
                     {"Total", n.Total()},
                     {"NPS", n.Total() == 0 ? std::string("-") : std::to_string(n.NPS())},
                     {"Pedidos", m.Pedidos},
                     {"Respondidos", m.Respondidos},
                     {"Taxa", std::move(taxa)}});
  }
  // The index in N is the score itself, and index 0 counts the answers without one. That is why
  // the list below starts at the second element and n[0] goes out separately as SemNota.
  const auto& n = d.Resumo.Periodo.N;
  tmpl::List distribuicao(n.begin() + 1, n.end());  // scores 1 to 10
  // Codigo is for display and CodigoQuery for links. A tenant whose last answer date is missing
  // shows "-".
  tmpl::List inquilinos;
  for (const auto& i : d.Inquilinos) {
    inquilinos.push_back(
        tmpl::Record{{"Codigo", i.Codigo},
                     {"CodigoQuery", Consulta(i.Codigo)},
                     {"Nome", i.Nome},
                     {"Respostas", i.Respostas},
                     {"NPS", i.NPS},
                     {"Ultima", i.Ultima ? formatarDataPainel(*i.Ultima) : std::string("-")}});
  }
  tmpl::Record v{{"Titulo", "u-zo.nps • Análise"},
                 {"Tela", "analise"},
                 {"MsgErro", d.MsgErro},
                 {"Produtos", Produtos(d.Produtos, d.Produto, d.NomesProdutos)},
                 {"ProdutoQuery", Consulta(d.Produto)},
                 {"Meses", d.Meses},
                 {"NotasSemEnvio", d.NotasSemEnvio},
                 {"Inquilino", d.Inquilino},
                 {"InquilinoQuery", Consulta(d.Inquilino)},
                 {"Numeros", std::move(numeros)},
                 // Drawn by the program, which escapes every text it writes into them.
                 {"GraficoTendencia", tmpl::Trusted{GraficoTendencia(d.PorMes)}},
                 {"GraficoDistribuicao",
                  tmpl::Trusted{GraficoDistribuicao(d.Resumo.Periodo, d.Resumo.ZeroADez)}},
                 {"PorMes", std::move(porMes)},
                 {"Distribuicao", std::move(distribuicao)},
                 {"SemNota", n[0]},
                 {"Inquilinos", std::move(inquilinos)},
                 {"SugestoesInquilinos", ListaSugestoes(d.SugestoesInquilinos)}};
  // The download starts at InicioDoPeriodo for the chosen months and sets no end. An empty tenant
  // becomes nullopt, meaning no tenant filter.
  AddLinksCSV(
      v, d.Produto,
      {.Inquilino = d.Inquilino.empty() ? std::nullopt : std::optional<std::string>(d.Inquilino),
       .Desde = InicioDoPeriodo(d.Meses)});
  return RenderPagina("painel_analise", std::move(v));
}

namespace {

// A link to the explorer (or to `caminho`) with the page's tenant and days, the search
// `busca`, the group `grupo` and the page `pagina`.
std::string LinkComentarios(const contratos::ComentariosDados& d,
                            const std::optional<std::string>& busca, contratos::GrupoNota grupo,
                            std::int64_t pagina, std::string_view caminho = "/painel/comentarios") {
  // The product is written first and unconditionally, which opens the query with "?"; everything
  // after it can then be appended with "&". Search, group and page are arguments because callers
  // vary them, while tenant, days and state come from d.Filtro.
  std::string out = fmt::format("{}?produto={}", caminho, http::QueryEscape(d.Produto));
  // An absent value adds nothing, but one that is present and empty still adds its name, as in
  // "&q=".
  auto par = [&](std::string_view nome, const std::optional<std::string>& v) {
    if (v) out += fmt::format("&{}={}", nome, http::QueryEscape(*v));
  };
  par("q", busca);
  // Defaults are left out: no group for kTodos, and no page number for page 1.
  if (grupo != contratos::GrupoNota::kTodos) out += fmt::format("&grupo={}", ValorGrupo(grupo));
  par("inquilino", d.Filtro.Inquilino);
  par("desde", d.Filtro.Desde);
  par("ate", d.Filtro.Ate);
  // The state filter belongs to the explorer alone, so a link to another path, such as the themes
  // page, drops it.
  if (caminho == "/painel/comentarios") par("estado", d.Filtro.Estado);
  if (pagina > 1) out += fmt::format("&pagina={}", pagina);
  return out;
}

// Makes each theme a link that runs its term as a search in the explorer, limited to `grupo` and
// starting at page 1, whatever group and page the current filter holds.
tmpl::List Temas(const contratos::ComentariosDados& d, const std::vector<contratos::Tema>& lista,
                 contratos::GrupoNota grupo) {
  tmpl::List out;
  for (const auto& t : lista) {
    // Phrases are put in quotes to set them apart from single terms in the search. The quotes are
    // then escaped along with the term by LinkComentarios.
    const std::string busca = t.Frase ? "\"" + t.Termo + "\"" : t.Termo;
    out.push_back(tmpl::Record{{"Termo", t.Termo},
                               {"Detratores", t.Detratores},
                               {"Promotores", t.Promotores},
                               {"Link", LinkComentarios(d, busca, grupo, 1)}});
  }
  return out;
}

// 1234 as "1.234".
std::string ComMilhares(std::int64_t n) {
  // A dot goes before a digit when the number of digits left, itself included, is a multiple of
  // three. For 1234567 that happens at i = 1 (six left) and i = 4 (three left), giving
  // "1.234.567". The i > 0 test stops "123" from becoming ".123". The sign is kept aside so that
  // it is not counted as a digit.
  std::string digitos = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digitos.size(); ++i) {
    if (i > 0 && (digitos.size() - i) % 3 == 0) out += '.';
    out += digitos[i];
  }
  return n < 0 ? "-" + out : out;
}

// MaisDe is checked first because Total is then only a lower bound, and an exact wording, singular
// or plural, would be wrong.
std::string TextoContagem(const contratos::ContagemComentarios& c) {
  if (c.MaisDe) return fmt::format("mais de {} comentários", ComMilhares(c.Total));
  if (c.Total == 1) return "1 comentário";
  return fmt::format("{} comentários", ComMilhares(c.Total));
}

// Gives the explorer a label where the contract's name is empty; the tenant's page passes that
// name on as it comes.
std::string_view NomeGrupo(const std::optional<std::int64_t>& nota) {
  const std::string_view nome = contratos::NomeGrupoDaNota(nota);
  return nome.empty() ? "sem nota" : nome;
}

}  // namespace

namespace {

// What the explorer and the themes page share: the form with the filters, and the links.
tmpl::Record RegistroComentarios(const contratos::ComentariosDados& d, std::string titulo,
                                 bool explorar) {
  // The result is not yet a whole page: BuildComentariosHTML and BuildTemasHTML append their own
  // fields before rendering. `explorar` picks the screen name and decides which filters reach the
  // CSV links.
  const auto& f = d.Filtro;
  tmpl::List grupos;
  for (const contratos::GrupoNota g :
       {contratos::GrupoNota::kTodos, contratos::GrupoNota::kDetratores,
        contratos::GrupoNota::kNeutros, contratos::GrupoNota::kPromotores}) {
    const auto grupo = contratos::GrupoDoFiltro(g);
    std::string nome = grupo
                           ? fmt::format("{} ({})", ValorGrupo(g), contratos::FaixaEmTexto(*grupo))
                           : std::string("todos");
    grupos.push_back(tmpl::Record{
        {"Valor", ValorGrupo(g)}, {"Nome", std::move(nome)}, {"Selecionado", g == f.Grupo}});
  }
  tmpl::List estados;
  for (std::string_view e : contratos::kEstadosAcompanhamento) {
    estados.push_back(tmpl::Record{{"Valor", std::string(e)}, {"Selecionado", e == f.Estado}});
  }
  // Unset filters become empty text for the form's fields. LinkComentarios and LinkTemas drop the
  // search, the group and the page but keep the tenant and the days, so switching between the two
  // pages starts a fresh look at the same period.
  tmpl::Record v{
      {"Titulo", std::move(titulo)},
      {"Tela", explorar ? "comentarios" : "temas"},
      {"Explorar", explorar},
      {"MsgErro", d.MsgErro},
      {"Produtos", Produtos(d.Produtos, d.Produto, d.NomesProdutos)},
      {"ProdutoQuery", Consulta(d.Produto)},
      {"Busca", f.Busca.value_or("")},
      {"Grupos", std::move(grupos)},
      {"Estados", std::move(estados)},
      {"Inquilino", f.Inquilino.value_or("")},
      {"Desde", f.Desde.value_or("")},
      {"Ate", f.Ate.value_or("")},
      {"SugestoesInquilinos", ListaSugestoes(d.SugestoesInquilinos)},
      {"LinkComentarios", LinkComentarios(d, std::nullopt, contratos::GrupoNota::kTodos, 1)},
      {"LinkTemas",
       LinkComentarios(d, std::nullopt, contratos::GrupoNota::kTodos, 1, "/painel/temas")}};
  // Group and state are passed on only for the explorer. The themes page shows detractors and
  // promoters side by side, so its download must not be narrowed by either. The search text is not
  // among the options on either page.
  AddLinksCSV(v, d.Produto,
              {.Grupo = explorar ? contratos::GrupoDoFiltro(f.Grupo) : std::nullopt,
               .Inquilino = f.Inquilino,
               .Desde = f.Desde,
               .Ate = f.Ate,
               .Estado = explorar ? f.Estado : std::nullopt});
  return v;
}

}  // namespace

std::expected<std::string, errors::Error> BuildComentariosHTML(
    const contratos::ComentariosDados& d) {
  const auto& f = d.Filtro;
  tmpl::List comentarios;
  for (const auto& m : d.Comentarios) {
    tmpl::List trechos;
    // Pieces of a comment alternate between plain text and marked text, with the odd positions
    // marked. Empty pieces are skipped inside the loop, not removed beforehand, since removal
    // would shift the positions. From {"", "entrega", " atrasou"} the first is dropped, "entrega"
    // at 1 is marked and " atrasou" at 2 is plain.
    for (std::size_t i = 0; i < m.Trechos.size(); ++i) {
      if (m.Trechos[i].empty()) continue;
      trechos.push_back(tmpl::Record{{"Texto", m.Trechos[i]}, {"Marca", i % 2 == 1}});
    }
    comentarios.push_back(
        tmpl::Record{{"Data", formatarDataPainel(m.RespondidoEm)},
                     {"Nota", m.Nota ? std::to_string(*m.Nota) : std::string("-")},
                     {"Grupo", NomeGrupo(m.Nota)},
                     {"InquilinoNome", m.InquilinoNome},
                     {"InquilinoCodigo", m.InquilinoCodigo},
                     {"UsuarioNome", m.UsuarioNome},
                     {"Trechos", std::move(trechos)}});
  }
  // Page numbers below 1 are read as 1, which the test below and the links rely on. That test
  // rounds the page count up: 100 comments at 50 a page give (100 + 49) / 50 = 2, so page 2,
  // though full, has no next. Checking PorPagina >= 1 first keeps the division from meeting a
  // zero. With no count, or one that is only a lower bound, a full page is enough to offer the
  // next.
  const std::int64_t pagina = f.Pagina >= 1 ? f.Pagina : 1;
  // A full page has a next one unless the exact count says it was the last.
  const bool cheia = f.PorPagina >= 1 &&
                     static_cast<std::int64_t>(d.Comentarios.size()) >= f.PorPagina &&
                     !(d.Contagem && !d.Contagem->MaisDe &&
                       pagina >= (d.Contagem->Total + f.PorPagina - 1) / f.PorPagina);
  tmpl::Record v = RegistroComentarios(d, "u-zo.nps • Comentários", true);
  v.push_back({"Comentarios", std::move(comentarios)});
  // A missing count is an empty value, so that the template can tell it from a count of zero,
  // which has its own text, "0 comentários".
  v.push_back({"Contagem", d.Contagem ? tmpl::Value(TextoContagem(*d.Contagem)) : tmpl::Value()});
  v.push_back({"Pagina", pagina});
  // Unlike the links in the shared record, these keep the search and the group, so paging stays
  // within the same results.
  v.push_back({"LinkAnterior", pagina > 1
                                   ? tmpl::Value(LinkComentarios(d, f.Busca, f.Grupo, pagina - 1))
                                   : tmpl::Value()});
  v.push_back({"LinkProxima", cheia ? tmpl::Value(LinkComentarios(d, f.Busca, f.Grupo, pagina + 1))
                                    : tmpl::Value()});
  return RenderPagina("painel_comentarios", std::move(v));
}

std::expected<std::string, errors::Error> BuildTemasHTML(const contratos::ComentariosDados& d) {
  tmpl::Record v = RegistroComentarios(d, "u-zo.nps • Temas", false);
  // Each list is tied to its own group: a term under detractors opens the explorer on the
  // detractors' comments, and one under promoters on the promoters'.
  v.push_back({"TemasDetratores", Temas(d, d.Temas.Detratores, contratos::GrupoNota::kDetratores)});
  v.push_back({"TemasPromotores", Temas(d, d.Temas.Promotores, contratos::GrupoNota::kPromotores)});
  // These are the numbers of comments for each group, not of themes, and stand apart from the
  // sizes of the lists above.
  v.push_back({"LidosDetratores", d.Temas.ComentariosDetratores});
  v.push_back({"LidosPromotores", d.Temas.ComentariosPromotores});
  return RenderPagina("painel_temas", std::move(v));
}

// Needs no product or filter data; `sso` alone changes the page.
std::expected<std::string, errors::Error> BuildLoginHTML(bool sso) {
  return RenderPagina(
      "painel_login",
      tmpl::Record{{"Titulo", "u-zo.nps • Painel"}, {"Tela", "login"}, {"SSO", sso}});
}

}  // namespace uzonps
