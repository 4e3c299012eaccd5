#pragma once
// The products' settings (config_produto.hpp): read and written by the panel's and the API's
// pages of each product. Calls, pins and threads: store_base.hpp.
#include <expected>

#include "internal/contratos/config_produto.hpp"
#include "internal/db/produto.hpp"
#include "internal/db/store_base.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"

namespace db {

class ConfigProdutoStore : public StoreBase {
 public:
  using StoreBase::StoreBase;

  // Start-up, before the server serves: makes the settings table and its triggers exist.
  std::expected<void, pg::Error> EnsureConfigProdutos(const ctx::Context& c) const;

  // The product's settings; the defaults (contratos::ConfigProduto{}) when it has none.
  std::expected<contratos::ConfigProduto, pg::Error> GetConfigProduto(
      const ctx::Context& c, const ProdutoTable& table) const;

  // Writes every setting of `cfg` for its product, which ErroConfigProduto accepted; the next
  // survey request of the product that reaches the database decides by them, on every instance,
  // and every instance's refusals' memory forgets what it kept when the notice arrives
  // (milliseconds). A product needs no table to be set.
  std::expected<void, pg::Error> SaveConfigProduto(const ctx::Context& c, const ProdutoTable& table,
                                                   const contratos::ConfigProduto& cfg) const;
};

}  // namespace db
