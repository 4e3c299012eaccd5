/*
 * Shapes data that was already fetched into template records for the tenants' list and for the
 * page of one tenant, then hands them to RenderPagina, whose result or error is returned
 * unchanged. Both builders pass a tenant through Resumo, so the two pages word its figures alike,
 * and links to a tenant's page are built on LinkInquilino. Monthly rows, dates and CSV links come
 * from helpers shared with the panel's other pages. Nothing is kept between calls: the output
 * follows from the argument alone.
 */
#include "internal/uzonps/painel/paginas_inquilinos.hpp"

#include <fmt/format.h>

#include <limits>

#include "internal/contratos/grupo_nps.hpp"
#include "internal/uzonps/handlerkit/pages.hpp"
#include "internal/uzonps/painel/link_csv.hpp"
#include "internal/uzonps/painel/paginas_painel.hpp"
#include "internal/uzonps/painel/painel_page.hpp"
#include "lib/http/url.hpp"

namespace uzonps {

namespace {

// The window's figures as one line: the NPS and the answers, or their absence.
std::string Janela(const contratos::InquilinoResumo& i) {
  // Without answers there is no score to quote, so the sentence leaves the NPS out instead of
  // printing a 0 that reads like a real one.
  if (i.Respostas == 0)
    return fmt::format("sem respostas nos últimos {} meses", contratos::kMesesRisco);
  return fmt::format("NPS {} nos últimos {} meses, {} {}", i.NPS, contratos::kMesesRisco,
                     i.Respostas, i.Respostas == 1 ? "resposta" : "respostas");
}

// A tenant without a name is shown by its code. The NPS turns into the text "-" when there are no
// answers, because 0 is also a genuine score, as when promoters and detractors balance.
tmpl::Value Resumo(const contratos::InquilinoResumo& i) {
  return tmpl::Record{{"Codigo", i.Codigo},
                      {"Nome", i.Nome.empty() ? i.Codigo : i.Nome},
                      {"Link", LinkInquilino(i.Codigo)},
                      {"Respostas", i.Respostas},
                      {"NPS", i.Respostas == 0 ? std::string("-") : std::to_string(i.NPS)},
                      {"Janela", Janela(i)},
                      {"EmRisco", i.EmRisco()}};
}

std::string NomeDoProduto(const std::map<std::string, std::string>& nomes,
                          const std::string& produto) {
  // An empty stored name counts as unknown, so the product as listed is shown rather than a blank.
  auto n = nomes.find(produto);
  return n == nomes.end() || n->second.empty() ? produto : n->second;
}

// The "&" works only because LinkInquilino has already opened the query with "?codigo=".
std::string LinkPagina(std::string_view codigo, std::int64_t pagina) {
  return LinkInquilino(codigo) + fmt::format("&pagina={}", pagina);
}

}  // namespace

tmpl::List ListaSugestoes(const std::vector<contratos::InquilinoSugestao>& s) {
  tmpl::List out;
  for (const auto& i : s) out.push_back(tmpl::Record{{"Codigo", i.Codigo}, {"Nome", i.Nome}});
  return out;
}

// Escaping keeps a code holding "&" or "=" from being read as further parameters.
std::string LinkInquilino(std::string_view codigo) {
  return "/painel/inquilino?codigo=" + http::QueryEscape(codigo);
}

std::expected<std::string, errors::Error> BuildInquilinosHTML(const InquilinosDados& d) {
  tmpl::List inquilinos;
  for (const auto& i : d.Inquilinos) inquilinos.push_back(Resumo(i));
  return RenderPagina("painel_inquilinos",
                      tmpl::Record{{"Titulo", "u-zo.nps • Inquilinos"},
                                   {"Tela", "inquilinos"},
                                   {"MsgErro", d.MsgErro},
                                   {"Busca", d.Busca},
                                   {"MesesRisco", contratos::kMesesRisco},
                                   {"MinimoRisco", contratos::kMinimoRisco},
                                   {"MesesAnteriores", contratos::kMesesRisco - 1},
                                   {"Inquilinos", std::move(inquilinos)},
                                   {"SugestoesInquilinos", ListaSugestoes(d.SugestoesInquilinos)}});
}

// Builds one block per product, then the answers, then the follow-ups, each in the order received.
// Names from NomesProdutos are for display only; the links carry the product as listed.
std::expected<std::string, errors::Error> BuildInquilinoHTML(const InquilinoDados& d) {
  const auto& i = d.Resumo;
  tmpl::List produtos;
  for (const auto& p : d.Produtos) {
    tmpl::List meses = LinhasMensais(p.Meses);
    const std::string q = http::QueryEscape(p.Produto);
    const std::string inquilino = http::QueryEscape(i.Codigo);
    tmpl::Record produto{
        {"Nome", NomeDoProduto(d.NomesProdutos, p.Produto)},
        {"Meses", std::move(meses)},
        {"LinkAnalise", fmt::format("/painel/analise?produto={}&inquilino={}", q, inquilino)},
        {"LinkComentarios",
         fmt::format("/painel/comentarios?produto={}&inquilino={}", q, inquilino)}};
    // The CSV links are added while `produto` is still whole, since the next step moves it into
    // the list. The raw product goes in here, not the escaped `q`.
    AddLinksCSV(produto, p.Produto, {.Inquilino = i.Codigo});
    produtos.push_back(std::move(produto));
  }
  tmpl::List respostas;
  // An answer without its own date is dated by its request, and a missing score shows as "-".
  for (const auto& r : d.Respostas) {
    respostas.push_back(
        tmpl::Record{{"Data", formatarDataPainel(r.RespondidoEm.value_or(r.PedidoCriadoEm))},
                     {"Produto", NomeDoProduto(d.NomesProdutos, r.Produto)},
                     {"Nota", r.Nota ? std::to_string(*r.Nota) : std::string("-")},
                     {"Grupo", contratos::NomeGrupoDaNota(r.Nota)},
                     {"UsuarioNome", r.UsuarioNome},
                     {"UsuarioCodigo", r.UsuarioCodigo.value_or("")},
                     {"Comentario", r.Justificativa.value_or("")}});
  }
  tmpl::List acompanhamentos;
  // When the viewer may not open answers, Link is an empty value rather than a text, so the row
  // carries no address.
  for (const auto& a : d.Acompanhamentos.Lista) {
    acompanhamentos.push_back(tmpl::Record{
        {"Produto", NomeDoProduto(d.NomesProdutos, a.Produto)},
        {"Nota", a.Nota ? std::to_string(*a.Nota) : std::string("-")},
        {"Estado", a.Estado},
        {"Responsavel", a.Responsavel.value_or("-")},
        {"Data", formatarDataPainel(a.AtualizadoEm)},
        {"Por", a.AtualizadoPor},
        // A normalised product and an id the database gave are plain in a path.
        {"Link", d.AbreRespostas
                     ? tmpl::Value(fmt::format("/painel/respostas/{}/{}", a.Produto, a.ID))
                     : tmpl::Value()}});
  }
  // The size is made signed to compare with Total. With 50 listed of 120 the text is "Os 50 mais
  // recentes de 120 acompanhamentos."; with 3 of 3 it is "3 acompanhamentos."; with none it stays
  // empty.
  const auto mostrados = static_cast<std::int64_t>(d.Acompanhamentos.Lista.size());
  std::string contagem;
  if (d.Acompanhamentos.Total > mostrados) {
    contagem = fmt::format("Os {} mais recentes de {} acompanhamentos.", mostrados,
                           d.Acompanhamentos.Total);
  } else if (mostrados > 0) {
    contagem = mostrados == 1 ? "1 acompanhamento." : fmt::format("{} acompanhamentos.", mostrados);
  }
  // There is no total to consult here, so a full page is taken as a sign of more: at 50 a page, 50
  // answers offer a next link, even if that page proves empty, and 49 do not.
  const bool cheia = static_cast<std::int64_t>(d.Respostas.size()) >= d.PorPagina;
  const std::int64_t pagina = d.Pagina;
  // LinkProxima also requires the page to be below the largest 64-bit value, because adding 1 to
  // that would overflow. LinkAnterior is empty on page 1.
  return RenderPagina(
      "painel_inquilino",
      tmpl::Record{
          {"Titulo", fmt::format("u-zo.nps • Inquilino {}", i.Nome.empty() ? i.Codigo : i.Nome)},
          {"Tela", "inquilinos"},
          {"MsgErro", d.MsgErro},
          {"Busca", i.Codigo},
          {"Inquilino", Resumo(i)},
          {"MesesRisco", contratos::kMesesRisco},
          {"MinimoRisco", contratos::kMinimoRisco},
          {"MesesAnteriores", contratos::kMesesRisco - 1},
          {"Meses", d.Meses},
          {"Produtos", std::move(produtos)},
          {"Respostas", std::move(respostas)},
          {"Acompanhamentos", std::move(acompanhamentos)},
          {"ContagemAcompanhamentos", contagem},
          {"Pagina", pagina},
          {"LinkAnterior",
           pagina > 1 ? tmpl::Value(LinkPagina(i.Codigo, pagina - 1)) : tmpl::Value()},
          {"LinkProxima", cheia && pagina < std::numeric_limits<std::int64_t>::max()
                              ? tmpl::Value(LinkPagina(i.Codigo, pagina + 1))
                              : tmpl::Value()},
          {"SugestoesInquilinos", ListaSugestoes(d.SugestoesInquilinos)}});
}

}  // namespace uzonps
