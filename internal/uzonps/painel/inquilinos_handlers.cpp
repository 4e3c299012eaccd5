/*
 * Serves the tenants' list and a single tenant's page. Both handlers take one path: check the
 * query, pin the store, collect the product tables, read the tenant data from them, fill a data
 * struct and write it as HTML. A failed read of products or tenants is logged, sets MsgErro and
 * still renders the page, with what was gathered so far. Redirects and 400 answers return without
 * calling render, so a request gets a single response.
 */
#include "internal/uzonps/painel/inquilinos_handlers.hpp"

#include "internal/uzonps/handlerkit/answers.hpp"
#include "internal/uzonps/handlerkit/pages.hpp"
#include "internal/uzonps/handlerkit/query_params.hpp"
#include "internal/uzonps/painel/analise_handlers.hpp"
#include "internal/uzonps/painel/paginas_inquilinos.hpp"
#include "internal/uzonps/painel/papeis_rotas.hpp"
#include "lib/http/responses.hpp"
#include "lib/http/url.hpp"
#include "lib/unicode/utf8.hpp"

namespace uzonps {

namespace {

constexpr std::int64_t kInquilinosListados = 200;
constexpr std::int64_t kAcompanhamentosListados = 50;

// Whether the role in `c` may open an answer's page, as the guard will decide.
bool AbreRespostas(const ctx::Context& c) {
  // Taking the minimum role from the route table, by the route's exact pattern, keeps the links in
  // step with it. A route that is not found, or has no role, counts as closed.
  const RotaPainel* rota = RotaDoPainel("GET", "/painel/respostas/{produto}/{id}");
  return rota && rota->papel && PapelDe(c) >= *rota->papel;
}

// PostgreSQL text holds neither a NUL nor malformed UTF-8, so such a value matches nothing.
bool TextoValido(std::string_view v) {
  // Text is well-formed exactly when the conversion leaves it unchanged.
  return v.find('\0') == std::string_view::npos && unicode::ToValidUTF8(v) == v;
}

// Every product's table; an ERROR line and nullopt when the list cannot be read.
std::optional<std::vector<db::ProdutoTable>> Tabelas(const db::PainelStore& painel,
                                                     const ctx::Context& c,
                                                     std::vector<std::string>* produtos) {
  auto lista = painel.ListarProdutos(c);
  if (!lista) {
    LogError("erro ao listar produtos", lista.error());
    return std::nullopt;
  }
  std::vector<db::ProdutoTable> out;
  for (const auto& p : *lista) {
    // A product is kept only if its table gives back the very same name; others are skipped
    // without an error.
    if (auto t = db::ProdutoTable::For(p); t && t->Produto() == p) out.push_back(std::move(*t));
  }
  // Moved out last, since the loop reads the list. It holds every product, the skipped ones
  // included; a null produtos means that the caller does not need them.
  if (produtos) *produtos = std::move(*lista);
  return out;
}

}  // namespace

void HandlerInquilinos(http::ResponseWriter& w, http::Request& r, const db::PainelStore& painel,
                       const db::InquilinosStore& store) {
  const ctx::Context& c = r.context;
  http::Values query = http::QueryValues(r.raw_query);
  InquilinosDados d{.Busca = std::string(query.Get("q"))};
  if (!TextoValido(d.Busca)) return WriteText(w, 400, "busca invalida");
  // Captures d by reference, so the page shows what d holds when render is called, not what it
  // holds here.
  auto render = [&] { WritePagina(w, "painel_inquilinos", BuildInquilinosHTML(d)); };
  db::StorePin pin(store);
  auto tabelas = Tabelas(painel, c, nullptr);
  if (!tabelas) {
    d.MsgErro = "erro ao listar produtos";
    return render();
  }
  auto inquilinos = store.ListarInquilinos(
      c, *tabelas, d.Busca.empty() ? std::nullopt : std::optional<std::string>(d.Busca),
      kInquilinosListados);
  if (!inquilinos) {
    LogError("erro ao listar inquilinos", inquilinos.error());
    d.MsgErro = "erro ao listar inquilinos";
    return render();
  }
  // A code picked from the suggestions goes to its tenant.
  for (const auto& i : *inquilinos) {
    // This must run before the list is moved into d. An empty search leads to no tenant's page.
    if (!d.Busca.empty() && i.Codigo == d.Busca) {
      return http::Redirect(w, r, LinkInquilino(i.Codigo), 302);
    }
  }
  d.Inquilinos = std::move(*inquilinos);
  d.SugestoesInquilinos = SugestoesInquilinos(painel, c, *tabelas);
  render();
}

void HandlerInquilino(http::ResponseWriter& w, http::Request& r, const db::PainelStore& painel,
                      const db::InquilinosStore& store) {
  const ctx::Context& c = r.context;
  http::Values query = http::QueryValues(r.raw_query);
  const std::string codigo(query.Get("codigo"));
  if (codigo.empty()) return http::Redirect(w, r, "/painel/inquilinos", 302);
  if (!TextoValido(codigo)) return WriteText(w, 400, "codigo invalido");
  InquilinoDados d{.Resumo = {.Codigo = codigo}};
  if (auto p = query.Get("pagina"); !p.empty()) d.Pagina = PaginaDoParametro(p);
  int status = 200;
  // status is captured by reference too, so the 404 set further down reaches the response.
  auto render = [&] { WritePagina(w, "painel_inquilino", BuildInquilinoHTML(d), status); };
  db::StorePin pin(store);
  std::vector<std::string> produtos;
  auto tabelas = Tabelas(painel, c, &produtos);
  if (!tabelas) {
    d.MsgErro = "erro ao listar produtos";
    return render();
  }
  d.NomesProdutos = NomesDosProdutos(painel, c, produtos);
  // Each read runs only if the one before succeeded, and otherwise carries its error along. The
  // single test of acompanhamentos therefore covers all four, and they can be dereferenced after
  // it.
  auto resumo = store.ResumoInquilino(c, *tabelas, codigo);
  auto meses =
      resumo ? store.MesesInquilino(c, *tabelas, codigo, d.Meses) : std::unexpected(resumo.error());
  auto respostas = meses ? store.RespostasInquilino(c, *tabelas, codigo, d.Pagina, d.PorPagina)
                         : std::unexpected(meses.error());
  auto acompanhamentos =
      respostas ? store.AcompanhamentosInquilino(c, *tabelas, codigo, kAcompanhamentosListados)
                : std::unexpected(respostas.error());
  if (!acompanhamentos) {
    LogError("erro ao ler inquilino", acompanhamentos.error());
    d.MsgErro = "erro ao ler o inquilino";
    return render();
  }
  d.Resumo = std::move(*resumo);
  d.Produtos = std::move(*meses);
  d.Respostas = std::move(*respostas);
  d.Acompanhamentos = std::move(*acompanhamentos);
  d.AbreRespostas = AbreRespostas(c);
  d.SugestoesInquilinos = SugestoesInquilinos(painel, c, *tabelas);
  // Only page 1 can show that the tenant is unknown: an empty later page may just lie past the
  // last answer, so it stays 200.
  if (d.Resumo.Nome.empty() && d.Produtos.empty() && d.Respostas.empty() && d.Pagina == 1) {
    status = 404;
    d.MsgErro = "nenhuma resposta deste inquilino";
  }
  render();
}

}  // namespace uzonps
