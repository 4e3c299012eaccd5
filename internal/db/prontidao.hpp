#pragma once
// Whether this process can serve surveys now: the readiness probe's question.
#include <chrono>
#include <expected>

#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"
#include "lib/pg/pool.hpp"

namespace db {

// How long the probe may take, waiting for a free connection included.
inline constexpr std::chrono::seconds kPrazoProntidao{1};

// Runs "SELECT 1" on a pooled connection within kPrazoProntidao of ctx. Fails when the
// server does not answer in time, refuses or has gone, or when every connection stays busy
// for the whole time: in each case a survey request would fail or wait as long.
std::expected<void, pg::Error> ChecarProntidao(const ctx::Context& ctx, pg::Pool& pool);

}  // namespace db
