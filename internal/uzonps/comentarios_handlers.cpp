#include "internal/uzonps/comentarios_handlers.hpp"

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
// Themes are counted over the latest comments of each group: enough to show what people
// say now, few enough to count on every view.
constexpr std::int64_t kAmostraTemas = 2000;
constexpr std::int64_t kTemasListados = 12;

void texto(http::ResponseWriter& w, int status, std::string_view body) {
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.WriteHeader(status);
  (void)w.Write(body);
}

void logErro(std::string_view msg, const pg::Error& err) {
  slog::Default()->Error(msg, {slog::Err(err.Message())});
}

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

void handlerComentarios(http::ResponseWriter& w, http::Request& r, const Store& store) {
  auto query = http::ParseQuery(r.raw_query);
  if (!query) return texto(w, 400, "parametros invalidos");
  contratos::ComentariosDados d{.Produto = std::string(query->Get("produto"))};
  contratos::FiltroComentarios& f = d.Filtro;
  auto grupo = grupoDoParametro(query->Get("grupo"));
  if (!grupo) return texto(w, 400, "grupo invalido: use detratores, neutros ou promotores");
  f.Grupo = *grupo;
  f.Busca = opcional(*query, "q");
  f.Inquilino = opcional(*query, "inquilino");
  for (const auto* v : {&f.Busca, &f.Inquilino}) {
    // PostgreSQL text cannot hold a NUL, so such a value can match nothing.
    if (*v && (*v)->find('\0') != std::string::npos) return texto(w, 400, "parametros invalidos");
  }
  f.Desde = opcional(*query, "desde");
  f.Ate = opcional(*query, "ate");
  if (f.Desde && !dataValida(*f.Desde))
    return texto(w, 400, "desde invalido: use uma data AAAA-MM-DD");
  if (f.Ate && !dataValida(*f.Ate)) return texto(w, 400, "ate invalido: use uma data AAAA-MM-DD");
  if (auto p = query->Get("pagina"); !p.empty()) f.Pagina = paginaDoParametro(p);
  f.PorPagina = kPorPagina;

  auto render = [&] { enviarPagina(w, "painel_comentarios", paginaComentarios(d)); };
  const ctx::Context& c = r.context;
  pg::Pool& pool = *store.poolRef();
  pg::Pin pin(pool);
  auto produtos = store.ListarProdutos(c);
  if (!produtos) {
    logErro("erro ao listar produtos", produtos.error());
    d.MsgErro = "erro ao listar produtos";
    return render();
  }
  d.Produtos = std::move(*produtos);
  if (d.Produto.empty() && !d.Produtos.empty()) d.Produto = d.Produtos.front();
  if (d.Produto.empty()) return render();
  auto normalizado = db::NormalizeProduto(d.Produto);
  if (!normalizado) {
    d.MsgErro = "produto inválido";
    return render();
  }
  const std::string tabela = db::TableNameForProduto(*normalizado);
  if (auto ok = garantirTabelaPainel(r, pool, tabela); !ok) {
    logErro("erro ao garantir tabela", ok.error());
    d.MsgErro = "erro ao garantir tabela";
    return render();
  }
  auto comentarios = db::BuscarComentarios(c, pool, tabela, f);
  if (!comentarios) {
    logErro("erro ao buscar comentarios", comentarios.error());
    d.MsgErro = "erro ao buscar comentários";
    return render();
  }
  d.Comentarios = std::move(*comentarios);
  auto temas = db::TemasComentarios(c, pool, tabela, f, kAmostraTemas, kTemasListados);
  if (!temas) {
    logErro("erro ao contar temas", temas.error());
    d.MsgErro = "erro ao contar temas";
    return render();
  }
  d.Temas = std::move(*temas);
  render();
}

}  // namespace uzonps
