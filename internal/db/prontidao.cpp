/*
 * The scanned value is discarded: only the success of the round trip matters.
 */
#include "internal/db/prontidao.hpp"

#include <cstdint>

namespace db {

std::expected<void, pg::Error> ChecarProntidao(const ctx::Context& ctx, pg::Pool& pool) {
  std::int64_t um = 0;
  return pool.QueryRow(ctx.WithTimeout(kPrazoProntidao), "SELECT 1").Scan(um);
}

}  // namespace db
