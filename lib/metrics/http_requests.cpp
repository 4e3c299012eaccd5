/*
 * Counts requests and times them under their route's pattern. Prepare builds the table of routes
 * and counters; the handler made by Layer times the inner one and calls Observe, which only looks
 * up and increments. Collect gives the histograms alone, since the counters reach a scrape through
 * the registry they were made in. Prepare must be done before requests arrive, because Observe
 * reads the table without a lock.
 */
#include "lib/metrics/http_requests.hpp"

#include "lib/http/status_recorder.hpp"

#include <prometheus/metric_family.h>

namespace metrics {

namespace {

constexpr std::array<std::string_view, 10> kMethodNames = {
    "CONNECT", "DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PUT", "TRACE", "outro"};
constexpr std::array<std::string_view, 5> kClassNames = {"1xx", "2xx", "3xx", "4xx", "5xx"};

// The match is exact: "GET" gives 2, while "get" or an invented method gives 9, "outro", so
// clients cannot add label values.
std::size_t MethodSlot(std::string_view m) {
  for (std::size_t i = 0; i + 1 < kMethodNames.size(); ++i) {
    if (kMethodNames[i] == m) return i;
  }
  return kMethodNames.size() - 1;
}

std::size_t ClassSlot(int status) {
  if (status == 0) return 1;  // nothing written: the client got the server's 200
  if (status < 100) return 0;
  if (status > 599) return 4;
  // 404 / 100 - 1 = 3, the slot of "4xx".
  return static_cast<std::size_t>(status / 100 - 1);
}

}  // namespace

HttpRequests::HttpRequests(prometheus::Registry& registry)
    : counters_(prometheus::BuildCounter()
                    .Name("nps_http_requisicoes_total")
                    .Help("Requisições HTTP por padrão de rota, método e classe de status.")
                    .Register(registry)) {}

HttpRequests::Route& HttpRequests::makeRoute(std::string pattern,
                                             const std::vector<std::string_view>& methods) {
  auto route = std::make_unique<Route>();
  route->pattern = std::move(pattern);
  route->latency = std::make_unique<Histogram>(LatencyBounds());
  for (std::string_view m : methods) {
    const std::size_t mi = MethodSlot(m);
    for (std::size_t c = 0; c < kClasses; ++c) {
      route->counts[mi][c] = &counters_.Add({{"rota", route->pattern},
                                             {"metodo", std::string(kMethodNames[mi])},
                                             {"classe", std::string(kClassNames[c])}});
    }
  }
  // Each Route has its own allocation, so pointers to it stay valid while routes_ grows.
  routes_.push_back(std::move(route));
  return *routes_.back();
}

void HttpRequests::Prepare(const std::vector<http::Router::RoutePattern>& patterns) {
  for (const auto& p : patterns) {
    Route& r = makeRoute(p.pattern, p.methods);
    // The key is a view, so it must point into the Route's own pattern and not into the caller's
    // list.
    by_pattern_.emplace(r.pattern, &r);
  }
  // Made with every method, so the fallback in Observe finds a counter for any request.
  none_ = &makeRoute("nenhuma", {kMethodNames.begin(), kMethodNames.end()});
}

void HttpRequests::Observe(std::string_view pattern, std::string_view method, int status,
                           std::chrono::nanoseconds took) {
  if (!none_) return;
  Route* route = none_;
  if (!pattern.empty()) {
    if (auto it = by_pattern_.find(pattern); it != by_pattern_.end()) route = it->second;
  }
  const std::size_t mi = MethodSlot(method), ci = ClassSlot(status);
  prometheus::Counter* c = route->counts[mi][ci];
  // A POST on a route prepared for GET alone lands here; the route is switched too, so that
  // counter and latency go under the same pattern.
  if (!c) {
    route = none_;
    c = none_->counts[mi][ci];
  }
  c->Increment();
  route->latency->Observe(took);
}

std::vector<prometheus::MetricFamily> HttpRequests::Collect() const {
  prometheus::MetricFamily f{
      .name = "nps_http_duracao_segundos",
      .help = "Tempo de resposta por padrão de rota, em segundos.",
      .type = prometheus::MetricType::Histogram,
      .metric = {},
  };
  for (const auto& r : routes_) {
    prometheus::ClientMetric m;
    m.label = {{"rota", r->pattern}};
    m.histogram = r->latency->Collect();
    f.metric.push_back(std::move(m));
  }
  return {std::move(f)};
}

http::Middleware HttpRequests::Layer(std::shared_ptr<HttpRequests> self) {
  return [self](http::Handler next) -> http::Handler {
    return [self, next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
      const auto start = std::chrono::steady_clock::now();
      http::StatusRecorder rec(w);
      try {
        next(rec, r);
      } catch (...) {
        // Counted as 500 even if the handler had already sent another status.
        self->Observe(r.route_pattern, r.method, 500, std::chrono::steady_clock::now() - start);
        throw;
      }
      self->Observe(r.route_pattern, r.method, rec.Status(),
                    std::chrono::steady_clock::now() - start);
    };
  };
}

}  // namespace metrics
