#pragma once
// Request metrics by route pattern: a counter per pattern, method and status class
// ("nps_http_requisicoes_total") and a latency histogram per pattern
// ("nps_http_duracao_segundos").
//
// Every label combination is made before serving, from the router's patterns: a request
// costs one lookup in a table that no longer changes, a counter increment and two histogram
// increments, all atomic, none under a lock. Requests that no route took (404, 405, the
// OPTIONS answered before routing) count under the pattern "nenhuma".
#include <prometheus/collectable.h>
#include <prometheus/counter.h>
#include <prometheus/registry.h>

#include <array>
#include <chrono>
#include <memory>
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

  // Makes every series for these patterns. Call once, after the routes are registered and
  // before serving; requests observed earlier are not counted.
  void Prepare(const std::vector<http::Router::RoutePattern>& patterns);

  // The layer that observes every request passing it: the status the client received (200
  // when nothing was written) and the time spent inside. A fault passing through is counted
  // as 500, then rethrown. `self` must outlive the layer's handlers.
  static http::Middleware Layer(std::shared_ptr<HttpRequests> self);

  void Observe(std::string_view pattern, std::string_view method, int status,
               std::chrono::nanoseconds took);

  std::vector<prometheus::MetricFamily> Collect() const override;

 private:
  static constexpr std::size_t kMethods = 10;  // the nine of HTTP, then any other
  static constexpr std::size_t kClasses = 5;   // 1xx to 5xx
  struct Route {
    std::string pattern;
    // Null where the route has no such method; such a request counts under "nenhuma".
    std::array<std::array<prometheus::Counter*, kClasses>, kMethods> counts{};
    std::unique_ptr<Histogram> latency;
  };
  Route& makeRoute(std::string pattern, const std::vector<std::string_view>& methods);

  prometheus::Family<prometheus::Counter>& counters_;
  std::vector<std::unique_ptr<Route>> routes_;
  std::unordered_map<std::string_view, Route*> by_pattern_;
  Route* none_ = nullptr;
};

}  // namespace metrics
