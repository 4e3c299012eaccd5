#pragma once
// GET /readyz: whether this instance can serve surveys now, for load balancers and
// orchestrators. /healthz says only that the process is up.
#include <atomic>
#include <memory>

#include "internal/db/store_base.hpp"
#include "lib/http/handler.hpp"
#include "lib/slog/logger.hpp"

// 503 "encerrando" once `parando` is raised (the instance stops, and a balancer should send
// no more to it); else 200 with an empty body when a pooled connection answers a trivial
// query within a second (db::StoreBase::CheckReady), else 503 "banco indisponivel". Probes come
// every few seconds, so only changes are logged: ERROR "prontidao perdida" with err at the
// first failure, INFO "prontidao recuperada" at the first success after failures. Safe for any
// number of threads.
http::Handler ReadyzHandler(db::StoreBase store, std::shared_ptr<slog::Logger> logger,
                            std::shared_ptr<const std::atomic<bool>> parando);
