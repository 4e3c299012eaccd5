#include "internal/db/store_base.hpp"

#include <cstdint>

#include "internal/db/schema.hpp"
#include "lib/pg/pool.hpp"

namespace db {

std::expected<void, pg::Error> StoreBase::CheckReady(const ctx::Context& c) const {
  std::int64_t um = 0;
  return pool_->QueryRow(c.WithTimeout(kReadyTimeout), "SELECT 1").Scan(um);
}

std::expected<bool, pg::Error> StoreBase::EnsureExistingTable(const ctx::Context& c,
                                                              const ProdutoTable& table) const {
  return EnsureExistingNPSTable(c, *pool_, table.Name());
}

StorePin::StorePin(const StoreBase& store) : pin_(std::make_unique<pg::Pin>(*store.pool_)) {}

StorePin::~StorePin() = default;

}  // namespace db
