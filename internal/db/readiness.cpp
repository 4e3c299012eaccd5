/*
 * Tests whether the store's pool can complete a round trip within kReadyTimeout.
 */
#include <cstdint>

#include "internal/db/store.hpp"

namespace db {

std::expected<void, pg::Error> Store::CheckReady(const ctx::Context& c) const {
  std::int64_t um = 0;
  return pool_->QueryRow(c.WithTimeout(kReadyTimeout), "SELECT 1").Scan(um);
}

}  // namespace db
