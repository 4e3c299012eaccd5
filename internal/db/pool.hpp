#pragma once
// The process's connection pool, made once at start-up from DATABASE_URL.
#include <expected>
#include <memory>
#include <string_view>

#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"
#include "lib/pg/pool.hpp"

namespace db {

// Parses `databaseURL` (a failure reads "parse DATABASE_URL: <cause>", with the cause kept as
// Cause() and no part of the URL quoted), sets the pool limits (at most `maxConns`
// connections, at least 0, lifetime 1 h, idle time 10 min), creates the pool and pings the
// server within 5 s of ctx (sooner if ctx ends first). A failed ping closes the pool and is
// returned unchanged.
std::expected<std::shared_ptr<pg::Pool>, pg::Error> NewPool(const ctx::Context& ctx,
                                                            std::string_view databaseURL,
                                                            int maxConns = 10);

}  // namespace db
