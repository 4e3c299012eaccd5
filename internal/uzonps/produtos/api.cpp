/*
 * Reads and partially changes one product's settings as JSON. Both handlers start from Ler, which
 * has already written the error answer when it gives nullopt, so they must then return without
 * writing. A PATCH lays its body over the stored settings, checks the merged result and only then
 * saves it.
 */
#include "internal/uzonps/produtos/api.hpp"

#include "internal/uzonps/handlerkit/answers.hpp"
#include "internal/uzonps/handlerkit/api_client.hpp"
#include "lib/http/body.hpp"
#include "lib/slog/logger.hpp"

namespace uzonps {

namespace {

// The database error goes to the log alone; the client gets a fixed text.
void FalhaBanco(http::ResponseWriter& w, std::string_view msg, const pg::Error& e) {
  LogError(msg, e);
  WriteErrorJSON(w, 500, "erro_banco", "erro ao consultar o banco");
}

// The product's settings, or nullopt after answering.
std::optional<std::pair<db::ProdutoTable, contratos::ConfigProduto>> Ler(
    http::ResponseWriter& w, http::Request& r, const db::ConfigProdutoStore& store) {
  // The path's product must give a table before the store is asked, so a refused name costs no
  // query.
  auto table = db::ProdutoTable::For(r.Param("produto"));
  if (!table) {
    WriteErrorJSON(w, 404, "produto_invalido", "produto invalido");
    return std::nullopt;
  }
  auto cfg = store.GetConfigProduto(r.context, *table);
  if (!cfg) {
    FalhaBanco(w, "erro ao ler configuracao do produto", cfg.error());
    return std::nullopt;
  }
  return std::pair{*std::move(table), *std::move(cfg)};
}

void GetConfiguracao(http::ResponseWriter& w, http::Request& r,
                     const db::ConfigProdutoStore& store) {
  if (auto atual = Ler(w, r, store)) WriteJSON(w, 200, contratos::ToJSON(atual->second));
}

void PatchConfiguracao(http::ResponseWriter& w, http::Request& r,
                       const db::ConfigProdutoStore& store) {
  // The body is read before Ler, so an unreadable or oversized one is answered without touching
  // the database.
  auto corpo = http::ReadAll(r.Body());
  if (!corpo) return WriteErrorJSON(w, 400, "json_invalido", "corpo ilegivel ou maior que 64 KiB");
  auto atual = Ler(w, r, store);
  if (!atual) return;
  // cfg refers to the copy inside atual; AplicarJSON changes that copy, and nothing is stored
  // until SaveConfigProduto.
  auto& [table, cfg] = *atual;
  if (auto ok = contratos::AplicarJSON(*corpo, cfg); !ok) {
    return WriteErrorJSON(w, 400, "json_invalido", ok.error());
  }
  // The whole merged record is checked, so a body with a single key is judged together with the
  // stored values of the others.
  if (auto erro = contratos::ErroConfigProduto(cfg); !erro.empty()) {
    return WriteErrorJSON(w, 400, "configuracao_invalida", erro);
  }
  if (auto ok = store.SaveConfigProduto(r.context, table, cfg); !ok) {
    return FalhaBanco(w, "erro ao salvar configuracao do produto", ok.error());
  }
  // Logged after the save has succeeded, so a refused or failed change leaves no such entry.
  slog::Default()->Info("configuracao_produto_alterada",
                        {slog::String("produto", table.Produto()),
                         slog::String("cliente", r.context.Value(kClienteAPI))});
  WriteJSON(w, 200, contratos::ToJSON(cfg));
}

}  // namespace

void RegisterProdutosAPI(http::Router& guardado, db::ConfigProdutoStore store) {
  // Each handler captures its own copy of store, because the parameter is gone by the time
  // requests arrive.
  guardado.Get(
      "/produtos/{produto}/configuracao",
      [store](http::ResponseWriter& w, http::Request& r) { GetConfiguracao(w, r, store); });
  guardado.Patch(
      "/produtos/{produto}/configuracao",
      [store](http::ResponseWriter& w, http::Request& r) { PatchConfiguracao(w, r, store); });
}

}  // namespace uzonps
