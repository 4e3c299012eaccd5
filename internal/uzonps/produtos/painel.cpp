/*
 * Shows a product's settings as an HTML form and saves what the form posts. GetProduto and
 * PostProduto each resolve the product and read its stored settings, and Pagina draws the page for
 * both. A successful post answers with a redirect, so reloading the page does not send the form
 * again; refused values draw the page directly with the reason.
 */
#include "internal/uzonps/produtos/painel.hpp"

#include "internal/uzonps/handlerkit/answers.hpp"
#include "internal/uzonps/handlerkit/pages.hpp"
#include "internal/uzonps/produtos/configuracao.hpp"
#include "lib/http/form.hpp"
#include "lib/http/responses.hpp"
#include "lib/http/url.hpp"
#include "lib/slog/logger.hpp"

namespace uzonps {

namespace {

// Serves the plain view (200) and the refused form (400) alike; mensagem is empty when there is
// nothing to tell.
void Pagina(http::ResponseWriter& w, int status, const contratos::ConfigProduto& c,
            std::string_view mensagem) {
  const tmpl::Record v{{"Titulo", "u-zo.nps • Produto " + c.Produto},
                       {"Tela", "produto"},
                       {"Produto", c.Produto},
                       {"Pausado", c.Pausado},
                       {"JanelaRespostaDias", c.JanelaRespostaDias},
                       {"JanelaPedidoDias", c.JanelaPedidoDias},
                       {"AmostraPercentual", c.AmostraPercentual},
                       {"Escala0a10", c.Escala == contratos::kEscala0a10},
                       {"Mensagem", std::string(mensagem)}};
  WritePagina(w, "painel_produto", RenderPagina("painel_produto", v), status);
}

// The browser sees only "db"; the cause goes to the log.
void FalhaBanco(http::ResponseWriter& w, std::string_view msg, const pg::Error& e) {
  LogError(msg, e);
  WriteText(w, 500, "db");
}

void GetProduto(http::ResponseWriter& w, http::Request& r, const db::ConfigProdutoStore& store) {
  auto table = db::ProdutoTable::For(r.Param("produto"));
  if (!table) return WriteText(w, 404, "produto invalido");
  auto cfg = store.GetConfigProduto(r.context, *table);
  if (!cfg) return FalhaBanco(w, "erro ao ler configuracao do produto", cfg.error());
  // The redirect after a post carries nothing but its URL, so this query flag is how the new
  // request learns of the save.
  const bool salvo = http::QueryValues(r.raw_query).Get("salvo") == "1";
  Pagina(w, 200, *cfg, salvo ? "Configurações salvas." : "");
}

void PostProduto(http::ResponseWriter& w, http::Request& r, const db::ConfigProdutoStore& store) {
  auto table = db::ProdutoTable::For(r.Param("produto"));
  if (!table) return WriteText(w, 404, "produto invalido");
  auto form = http::ParseBodyForm(r);
  if (!form) return WriteText(w, 400, "formulario invalido");
  // The stored settings are the base for the posted ones: ConfigDoForm keeps the product's scale
  // when the form sends none.
  auto atual = store.GetConfigProduto(r.context, *table);
  if (!atual) return FalhaBanco(w, "erro ao ler configuracao do produto", atual.error());
  auto nova = ConfigDoForm(*form, *atual);
  // ConfigDoForm worked on a copy, so the page drawn here shows the stored settings, not the
  // refused entries.
  if (!nova) return Pagina(w, 400, *atual, nova.error());
  if (auto ok = store.SaveConfigProduto(r.context, *table, *nova); !ok) {
    return FalhaBanco(w, "erro ao salvar configuracao do produto", ok.error());
  }
  // The same event name as in the API, with the fixed client "painel" where the API logs the
  // client from its context.
  slog::Default()->Info("configuracao_produto_alterada", {slog::String("produto", table->Produto()),
                                                          slog::String("cliente", "painel")});
  // Status 303 makes the browser fetch the page with GET. The path uses the name held by the
  // table, not the raw parameter.
  http::Redirect(w, r, "/painel/produtos/" + table->Produto() + "?salvo=1", 303);
}

}  // namespace

void RegisterProdutosPages(http::Router& guardado, db::ConfigProdutoStore store) {
  // The lambdas outlive this call, so each keeps its own copy of store.
  guardado.Get("/produtos/{produto}",
               [store](http::ResponseWriter& w, http::Request& r) { GetProduto(w, r, store); });
  guardado.Post("/produtos/{produto}",
                [store](http::ResponseWriter& w, http::Request& r) { PostProduto(w, r, store); });
}

}  // namespace uzonps
