#pragma once
// The process's connection pool, made once at start-up from DATABASE_URL.
#include <expected>
#include <memory>
#include <string_view>

#include "internal/contratos/zona.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"
#include "lib/pg/pool.hpp"

namespace db {

// Parses `databaseURL` (a failure reads "parse DATABASE_URL: <cause>", with the cause kept as
// Cause() and no part of the URL quoted), sets the pool limits (at most `maxConns`
// connections, at least 0, lifetime 1 h, idle time 10 min), creates the pool and pings the
// server within 5 s of ctx (sooner if ctx ends first). A failed ping closes the pool and is
// returned unchanged. Every connection's TimeZone is `zona` (the service's zone unless a test
// names another), so that months and days are counted in one zone whatever the server's
// default; a zone the server does not know fails the ping. Batches (the survey decision's)
// are prepared once per direct session (pg::Config::prepareBatches).
std::expected<std::shared_ptr<pg::Pool>, pg::Error> NewPool(
    const ctx::Context& ctx, std::string_view databaseURL, int maxConns = 10,
    std::string_view zona = contratos::NomeZona());

// The pool of a hot standby (DATABASE_URL_LEITURA), with the same limits and zone; no ping, as
// the standby need not answer yet for the server to start (db::Leitura looks at it). A failure
// reads "parse DATABASE_URL_LEITURA: <cause>".
std::expected<std::shared_ptr<pg::Pool>, pg::Error> NewPoolLeitura(
    std::string_view databaseURL, int maxConns = 10, std::string_view zona = contratos::NomeZona());

}  // namespace db
