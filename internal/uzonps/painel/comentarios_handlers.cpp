#include "internal/uzonps/painel/comentarios_handlers.hpp"

#include <functional>

#include "internal/contratos/acompanhamento.hpp"
#include "internal/uzonps/handlerkit/answers.hpp"
#include "internal/uzonps/handlerkit/query_params.hpp"
#include "internal/uzonps/painel/analise_handlers.hpp"
#include "internal/uzonps/painel/grupo_parametro.hpp"
#include "internal/uzonps/painel/paginas_painel.hpp"
#include "internal/uzonps/painel/painel_page.hpp"
#include "lib/http/url.hpp"

namespace uzonps {

namespace {

constexpr std::int64_t kPorPagina = 50;
// Themes are counted over the newest comments of detractors and promoters: enough to show
// what people say now, few enough to count on every view (about 150 ms at 10 million rows).
constexpr std::int64_t kAmostraTemas = 3000;
constexpr std::int64_t kTemasListados = 30;
// The explorer counts matches exactly up to here, and beyond says only "mais de": counting a
// word found in 2 % of the comments costs about 0.5 ms per match at 10 million rows.
constexpr std::int64_t kContagemExata = 100;

// An absent or empty parameter is no filter.
std::optional<std::string> Opcional(const http::Values& q, std::string_view nome) {
  // The copy matters: the parsed query is local to PrepareComentarios, while the filters live on
  // in the handler's data until the page is built.
  std::string_view v = q.Get(nome);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

}  // namespace

namespace {

// Reads the filters and the product, and makes the product's table sure; gives its table, or
// nullopt when that answered already: 400 for a parameter that cannot be read, or the page
// with its badge.
std::optional<db::ProdutoTable> PrepareComentarios(http::ResponseWriter& w, http::Request& r,
                                                   const db::PainelStore& store,
                                                   contratos::ComentariosDados& d,
                                                   const std::function<void()>& render) {
  auto query = http::ParseQuery(r.raw_query);
  if (!query) {
    WriteText(w, 400, "parametros invalidos");
    return std::nullopt;
  }
  d.Produto = std::string(query->Get("produto"));
  contratos::FiltroComentarios& f = d.Filtro;
  auto grupo = GrupoDoParametro(query->Get("grupo"));
  if (!grupo) {
    WriteText(w, 400, "grupo invalido: use detrator, neutro ou promotor");
    return std::nullopt;
  }
  f.Grupo = *grupo;
  f.Busca = Opcional(*query, "q");
  f.Inquilino = Opcional(*query, "inquilino");
  for (const auto* v : {&f.Busca, &f.Inquilino}) {
    // PostgreSQL text cannot hold a NUL, so such a value can match nothing.
    if (*v && (*v)->find('\0') != std::string::npos) {
      WriteText(w, 400, "parametros invalidos");
      return std::nullopt;
    }
  }
  f.Desde = Opcional(*query, "desde");
  f.Ate = Opcional(*query, "ate");
  if (f.Desde && !DataValida(*f.Desde)) {
    WriteText(w, 400, "desde invalido: use uma data AAAA-MM-DD");
    return std::nullopt;
  }
  if (f.Ate && !DataValida(*f.Ate)) {
    WriteText(w, 400, "ate invalido: use uma data AAAA-MM-DD");
    return std::nullopt;
  }
  f.Estado = Opcional(*query, "estado");
  if (f.Estado && !contratos::EstadoValido(*f.Estado)) {
    WriteText(w, 400, "estado invalido: use nova, em_contato ou resolvida");
    return std::nullopt;
  }
  if (auto p = query->Get("pagina"); !p.empty()) f.Pagina = PaginaDoParametro(p);
  f.PorPagina = kPorPagina;

  auto produtos = store.ListarProdutos(r.context);
  if (!produtos) {
    LogError("erro ao listar produtos", produtos.error());
    d.MsgErro = "erro ao listar produtos";
    render();
    return std::nullopt;
  }
  d.Produtos = std::move(*produtos);
  if (d.Produto.empty() && !d.Produtos.empty()) d.Produto = d.Produtos.front();
  d.NomesProdutos = NomesDosProdutos(store, r.context, d.Produtos);
  if (d.Produto.empty()) {
    render();
    return std::nullopt;
  }
  auto tabela = db::ProdutoTable::For(d.Produto);
  if (!tabela) {
    d.MsgErro = "produto inválido";
    render();
    return std::nullopt;
  }
  if (auto ok = store.EnsurePainelNPSTable(r.context, *tabela); !ok) {
    LogError("erro ao garantir tabela", ok.error());
    d.MsgErro = "erro ao garantir tabela";
    render();
    return std::nullopt;
  }
  d.SugestoesInquilinos = SugestoesInquilinos(store, r.context, {*tabela});
  return *tabela;
}

}  // namespace

void HandlerComentarios(http::ResponseWriter& w, http::Request& r, const db::PainelStore& painel,
                        const db::ComentariosStore& store) {
  contratos::ComentariosDados d;
  auto render = [&] { WritePagina(w, "painel_comentarios", BuildComentariosHTML(d)); };
  db::StorePin pin(store);
  auto tabela = PrepareComentarios(w, r, painel, d, render);
  if (!tabela) return;
  auto comentarios = store.BuscarComentarios(r.context, *tabela, d.Filtro, kContagemExata);
  if (!comentarios) {
    LogError("erro ao buscar comentarios", comentarios.error());
    d.MsgErro = "erro ao buscar comentários";
    return render();
  }
  d.Comentarios = std::move(comentarios->Comentarios);
  d.Contagem = comentarios->Contagem;
  render();
}

void HandlerTemas(http::ResponseWriter& w, http::Request& r, const db::PainelStore& painel,
                  const db::ComentariosStore& store) {
  contratos::ComentariosDados d;
  auto render = [&] { WritePagina(w, "painel_temas", BuildTemasHTML(d)); };
  db::StorePin pin(store);
  auto tabela = PrepareComentarios(w, r, painel, d, render);
  if (!tabela) return;
  // Themes are what people say, whatever has been done about it since.
  d.Filtro.Estado.reset();
  auto temas = store.TemasComentarios(r.context, *tabela, d.Filtro, kAmostraTemas, kTemasListados);
  if (!temas) {
    LogError("erro ao contar temas", temas.error());
    d.MsgErro = "erro ao contar temas";
    return render();
  }
  d.Temas = std::move(*temas);
  render();
}

}  // namespace uzonps
