#pragma once
// GET /readyz: whether this instance can serve surveys now, for load balancers and
// orchestrators. /healthz says only that the process is up.
#include <memory>

#include "lib/http/handler.hpp"
#include "lib/pg/pool.hpp"
#include "lib/slog/logger.hpp"

// 200 with an empty body when a pooled connection answers a trivial query within a second
// (db::ChecarProntidao), else 503 "banco indisponivel". Probes come every few seconds, so
// only changes are logged: ERROR "prontidao perdida" with err at the first failure, INFO
// "prontidao recuperada" at the first success after failures. Safe for any number of threads.
http::Handler NovoReadyz(std::shared_ptr<pg::Pool> pool, std::shared_ptr<slog::Logger> logger);
