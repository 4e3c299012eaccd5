#pragma once
// Request metrics by route pattern: a counter per pattern, method and status class
// ("nps_http_requisicoes_total") and a latency histogram per pattern
// ("nps_http_duracao_seconds", also under its older name "nps_http_duracao_segundos" for one
// release).
//
// The classes are those of the status, and "cancelado" for a client that went away before its
// answer. A series exists only for what can happen: the methods each route was registered for get
// every class before serving, from the router's routes, so that they read 0 until
// the first request. Other pairs get their series at their first request: OPTIONS on a real
// route (answered before routing, by the CORS layer, and counted under the route at that
// path) and the requests no route took (404, 405, an unknown method), counted under
// "nenhuma". A request costs one lookup in a table that no longer changes, a counter
// increment and two histogram increments, all atomic; only the first request of a series
// made late takes prometheus-cpp's lock.
#include <prometheus/collectable.h>
#include <prometheus/counter.h>
#include <prometheus/registry.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/http/handler.hpp"
#include "lib/http/router.hpp"
#include "lib/metrics/histogram.hpp"

namespace metrics {

class HttpRequests : public prometheus::Collectable {
 public:
  explicit HttpRequests(prometheus::Registry& registry);

  // Makes the series of every route of `router` and keeps it to find the route of a request
  // answered before routing. Call once, after the routes are registered and before serving;
  // requests observed earlier are not counted.
  void Prepare(const http::Router& router);

  // The layer that observes every request passing it: the status the client received (200
  // when nothing was written) and the time spent inside. A request whose client went away
  // (http::ClientGone passing through, or a body write that failed) is counted under the class
  // "cancelado", any other fault passing through as 500; both are rethrown. This object must
  // outlive the layer's handlers (the router that holds the layer is kept here, so the layer cannot
  // own this).
  http::Middleware Layer();

  void Observe(const http::Request& r, int status, std::chrono::nanoseconds took);
  void ObserveCanceled(const http::Request& r, std::chrono::nanoseconds took);

  std::vector<prometheus::MetricFamily> Collect() const override;

 private:
  static constexpr std::size_t kMethods = 10;  // the nine of HTTP, then any other
  static constexpr std::size_t kClasses = 6;   // 1xx to 5xx, then "cancelado"
  struct Route {
    std::string pattern;
    // Null until the series exists: made by Prepare for the route's methods, else at the
    // first request.
    std::array<std::array<std::atomic<prometheus::Counter*>, kClasses>, kMethods> counts{};
    std::unique_ptr<Histogram> latency;
  };
  Route& makeRoute(std::string pattern, const std::vector<std::string_view>& methods);
  Route& routeOf(const http::Request& r, std::size_t klass) const;
  void observe(const http::Request& r, std::size_t klass, std::chrono::nanoseconds took);
  prometheus::Counter& counter(Route& route, std::size_t method, std::size_t klass);

  prometheus::Family<prometheus::Counter>& counters_;
  std::vector<std::unique_ptr<Route>> routes_;
  std::unordered_map<std::string_view, Route*> by_pattern_;
  Route* none_ = nullptr;
  std::optional<http::Router> router_;
};

}  // namespace metrics
