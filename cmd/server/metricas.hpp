#pragma once
// The process metrics (METRICS_ADDR): requests by route, survey decisions, answers finished,
// the connection pool, the build and the standard process_* figures, exposed in the Prometheus text
// format by a router of their own, which only the metrics listener serves. That listener is one
// more http::Server rather than prometheus-cpp's exposer, which would bring a second HTTP stack
// (civetweb) with its own threads, timeouts and shutdown beside ours.
#include <memory>

#include "lib/http/router.hpp"
#include "lib/metrics/exposition.hpp"
#include "lib/metrics/http_requests.hpp"
#include "lib/pg/pool.hpp"

struct Metricas {
  std::shared_ptr<metrics::Exposition> exposicao;
  std::shared_ptr<metrics::HttpRequests> requisicoes;  // its layer goes into the public chain
};

// Registers every metric; the pool is read at each scrape.
Metricas NewMetricas(std::shared_ptr<pg::Pool> pool,
                     std::shared_ptr<const prometheus::Collectable> webhooks);

// GET /metrics; every other path is the router's 404.
http::Router RoteadorMetricas(const Metricas& m);
