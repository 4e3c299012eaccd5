/*
 * Serves two panel pages that share one set of filters: a list of comments, and the themes counted
 * in them. Each handler starts with an empty data object and a render callback over it, and hands
 * both to prepararComentarios, which reads the filters, picks the product and finds its table.
 * That function returns false once it has answered, and only after true does a handler run its own
 * query. Unreadable parameters get a plain-text 400; later failures put a message in the data and
 * render the page with it.
 */
#include "internal/uzonps/comentarios_handlers.hpp"

#include <functional>

#include "internal/db/comentarios.hpp"
#include "internal/db/schema.hpp"
#include "internal/uzonps/analise_handlers.hpp"
#include "internal/uzonps/paginas_painel.hpp"
#include "internal/uzonps/painel_page.hpp"
#include "lib/http/url.hpp"
#include "lib/slog/logger.hpp"

namespace uzonps {

namespace {

constexpr std::int64_t kPorPagina = 50;
// Themes are counted over the newest comments of detractors and promoters: enough to show
// what people say now, few enough to count on every view.
constexpr std::int64_t kAmostraTemas = 4000;
constexpr std::int64_t kTemasListados = 12;

void texto(http::ResponseWriter& w, int status, std::string_view body) {
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.WriteHeader(status);
  (void)w.Write(body);
}

void logErro(std::string_view msg, const pg::Error& err) {
  slog::Default()->Error(msg, {slog::Err(err.Message())});
}

// An empty value means all groups. Any other text outside the three words gives nullopt, which the
// caller must keep apart from kTodos and answers with a 400. The match is exact, so "Detratores"
// is refused.
std::optional<contratos::GrupoNota> grupoDoParametro(std::string_view v) {
  if (v.empty()) return contratos::GrupoNota::kTodos;
  if (v == "detratores") return contratos::GrupoNota::kDetratores;
  if (v == "neutros") return contratos::GrupoNota::kNeutros;
  if (v == "promotores") return contratos::GrupoNota::kPromotores;
  return std::nullopt;
}

// An absent or empty parameter is no filter.
std::optional<std::string> opcional(const http::Values& q, std::string_view nome) {
  std::string_view v = q.Get(nome);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

}  // namespace

namespace {

// Reads the filters and the product, and makes the product's table sure. False when that
// answered already: 400 for a parameter that cannot be read, or the page with its badge.
bool prepararComentarios(http::ResponseWriter& w, http::Request& r, const Store& store,
                         contratos::ComentariosDados& d, std::string& tabela,
                         const std::function<void()>& render) {
  auto query = http::ParseQuery(r.raw_query);
  if (!query) {
    texto(w, 400, "parametros invalidos");
    return false;
  }
  d.Produto = std::string(query->Get("produto"));
  contratos::FiltroComentarios& f = d.Filtro;
  auto grupo = grupoDoParametro(query->Get("grupo"));
  if (!grupo) {
    texto(w, 400, "grupo invalido: use detratores, neutros ou promotores");
    return false;
  }
  f.Grupo = *grupo;
  f.Busca = opcional(*query, "q");
  f.Inquilino = opcional(*query, "inquilino");
  for (const auto* v : {&f.Busca, &f.Inquilino}) {
    // PostgreSQL text cannot hold a NUL, so such a value can match nothing.
    if (*v && (*v)->find('\0') != std::string::npos) {
      texto(w, 400, "parametros invalidos");
      return false;
    }
  }
  f.Desde = opcional(*query, "desde");
  f.Ate = opcional(*query, "ate");
  if (f.Desde && !dataValida(*f.Desde)) {
    texto(w, 400, "desde invalido: use uma data AAAA-MM-DD");
    return false;
  }
  if (f.Ate && !dataValida(*f.Ate)) {
    texto(w, 400, "ate invalido: use uma data AAAA-MM-DD");
    return false;
  }
  // Without the parameter, Pagina keeps the default its type gives it.
  if (auto p = query->Get("pagina"); !p.empty()) f.Pagina = paginaDoParametro(p);
  // Fixed here and not read from the request, so a URL cannot ask for a larger page.
  f.PorPagina = kPorPagina;

  // Comes after all the filter checks, so a bad parameter is answered before the product list is
  // read.
  auto produtos = store.ListarProdutos(r.context);
  if (!produtos) {
    logErro("erro ao listar produtos", produtos.error());
    d.MsgErro = "erro ao listar produtos";
    render();
    return false;
  }
  d.Produtos = std::move(*produtos);
  // With no product in the URL the first one listed is shown. If the list is empty too, the page
  // goes out with neither a product nor an error message.
  if (d.Produto.empty() && !d.Produtos.empty()) d.Produto = d.Produtos.front();
  if (d.Produto.empty()) {
    render();
    return false;
  }
  // The product may come straight from the URL, so the table name is made from its normalised
  // form. d.Produto itself keeps the text as it came.
  auto normalizado = db::NormalizeProduto(d.Produto);
  if (!normalizado) {
    d.MsgErro = "produto inválido";
    render();
    return false;
  }
  tabela = db::TableNameForProduto(*normalizado);
  if (auto ok = garantirTabelaPainel(r, *store.poolRef(), tabela); !ok) {
    logErro("erro ao garantir tabela", ok.error());
    d.MsgErro = "erro ao garantir tabela";
    render();
    return false;
  }
  return true;
}

}  // namespace

void handlerComentarios(http::ResponseWriter& w, http::Request& r, const Store& store) {
  contratos::ComentariosDados d;
  // Captures d by reference, so the page shows what d holds at the moment of the call. One lambda
  // thus serves the empty page, the error page and the full list.
  auto render = [&] { enviarPagina(w, "painel_comentarios", paginaComentarios(d)); };
  // Declared before the preparation, so it spans the product list, the table check and the query,
  // until the handler returns.
  pg::Pin pin(*store.poolRef());
  std::string tabela;
  if (!prepararComentarios(w, r, store, d, tabela, render)) return;
  auto comentarios = db::BuscarComentarios(r.context, *store.poolRef(), tabela, d.Filtro);
  if (!comentarios) {
    logErro("erro ao buscar comentarios", comentarios.error());
    d.MsgErro = "erro ao buscar comentários";
    return render();
  }
  d.Comentarios = std::move(*comentarios);
  render();
}

void handlerTemas(http::ResponseWriter& w, http::Request& r, const Store& store) {
  contratos::ComentariosDados d;
  auto render = [&] { enviarPagina(w, "painel_temas", paginaTemas(d)); };
  pg::Pin pin(*store.poolRef());
  std::string tabela;
  if (!prepararComentarios(w, r, store, d, tabela, render)) return;
  // Both limits are std::int64_t, so swapping them would still compile: the sample size comes
  // first, then the number of themes to list.
  auto temas = db::TemasComentarios(r.context, *store.poolRef(), tabela, d.Filtro, kAmostraTemas,
                                    kTemasListados);
  if (!temas) {
    logErro("erro ao contar temas", temas.error());
    d.MsgErro = "erro ao contar temas";
    return render();
  }
  d.Temas = std::move(*temas);
  render();
}

}  // namespace uzonps
