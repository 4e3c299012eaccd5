/*
 * Reads and writes one product's settings row, keyed by the name the ProdutoTable gives, so the
 * read and the upsert use the same key. The start-up script has to have run first, because both
 * statements name the table it makes.
 */
#include "internal/db/config_produto_store.hpp"

#include <fmt/format.h>

#include "internal/db/config_produto.hpp"
#include "lib/pg/pool.hpp"

namespace db {

std::expected<void, pg::Error> ConfigProdutoStore::EnsureConfigProdutos(
    const ctx::Context& c) const {
  return pool_->Exec(c, ConfigProdutoScript());
}

std::expected<contratos::ConfigProduto, pg::Error> ConfigProdutoStore::GetConfigProduto(
    const ctx::Context& c, const ProdutoTable& table) const {
  contratos::ConfigProduto cfg{.Produto = table.Produto()};
  auto ok = pool_
                ->QueryRow(c,
                           fmt::format("SELECT pausado, janela_resposta_dias, janela_pedido_dias,"
                                       " amostra_percentual, escala FROM {} WHERE produto = $1",
                                       kTabelaConfigProduto),
                           {table.Produto()})
                .Scan(cfg.Pausado, cfg.JanelaRespostaDias, cfg.JanelaPedidoDias,
                      cfg.AmostraPercentual, cfg.Escala);
  // ErrNoRows is no failure: cfg goes back with its defaults and the product set above. Another
  // error is passed on, so that a failed read is not taken for default settings.
  if (!ok && !ok.error().Is(pg::ErrNoRows)) return std::unexpected(ok.error());
  return cfg;
}

std::expected<void, pg::Error> ConfigProdutoStore::SaveConfigProduto(
    const ctx::Context& c, const ProdutoTable& table, const contratos::ConfigProduto& cfg) const {
  // The upsert replaces each setting, so `cfg` must be complete: a field left at its default
  // overwrites the stored value. The key is table.Produto(); cfg.Produto is not read.
  return pool_->Exec(
      c,
      fmt::format("INSERT INTO {} (produto, pausado, janela_resposta_dias, janela_pedido_dias,"
                  " amostra_percentual, escala) VALUES ($1, $2, $3, $4, $5, $6)"
                  " ON CONFLICT (produto) DO UPDATE"
                  " SET pausado = EXCLUDED.pausado,"
                  " janela_resposta_dias = EXCLUDED.janela_resposta_dias,"
                  " janela_pedido_dias = EXCLUDED.janela_pedido_dias,"
                  " amostra_percentual = EXCLUDED.amostra_percentual, escala = EXCLUDED.escala,"
                  " atualizado_em = now()",
                  kTabelaConfigProduto),
      {table.Produto(), cfg.Pausado, cfg.JanelaRespostaDias, cfg.JanelaPedidoDias,
       cfg.AmostraPercentual, cfg.Escala});
}

}  // namespace db
