/*
 * Builds a Store around the pool handed in, sharing ownership.
 */
#include "internal/db/store.hpp"

namespace db {

Store NewStore(std::shared_ptr<pg::Pool> pool) { return Store(std::move(pool)); }

}  // namespace db
