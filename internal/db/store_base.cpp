/*
 * Answers a store's catalog questions and picks the connection pool for its reads. Both catalog
 * lookups go through Leitor, which falls back to pool_ when no leitura_ was given. The readiness
 * check asks pool_ directly, so it tells about the primary even while reads go to the standby.
 */
#include "internal/db/store_base.hpp"

#include <cstdint>

#include "internal/db/leitura.hpp"
#include "internal/db/schema.hpp"
#include "lib/pg/pool.hpp"

namespace db {

std::expected<void, pg::Error> StoreBase::CheckReady(const ctx::Context& c) const {
  std::int64_t um = 0;
  return pool_->QueryRow(c.WithTimeout(kReadyTimeout), "SELECT 1").Scan(um);
}

std::expected<bool, pg::Error> StoreBase::EnsureExistingTable(const ctx::Context& c,
                                                              const ProdutoTable& table) const {
  return EnsureExistingNPSTable(c, Leitor(table), table.Name());
}

std::expected<std::vector<std::string>, pg::Error> StoreBase::ListarProdutos(
    const ctx::Context& c) const {
  auto rows = Leitor().Query(c,
                             "SELECT tablename FROM pg_catalog.pg_tables"
                             " WHERE schemaname=current_schema() AND tablename LIKE 'nps_%'"
                             " ORDER BY tablename",
                             {});
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> out;
  while (rows->Next()) {
    std::string nome;
    if (auto ok = rows->Scan(nome); !ok) return std::unexpected(ok.error());
    if (nome.starts_with(kTablePrefix)) nome.erase(0, kTablePrefix.size());
    out.push_back(std::move(nome));
  }
  // A loop that stopped on a failure gives the error here, so a caller never takes part of the
  // list for the whole.
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  return out;
}

pg::Pool& StoreBase::Leitor(std::span<const ProdutoTable> tabelas) const {
  return leitura_ ? leitura_->Para(tabelas) : *pool_;
}

StorePin::StorePin(const StoreBase& store) : pin_(std::make_unique<pg::Pin>(store.Leitor())) {}

StorePin::~StorePin() = default;

}  // namespace db
