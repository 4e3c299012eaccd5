/*
 * Counts each observed request by route, method and status class, and records its duration per
 * route. Prepare builds the routes and must finish before requests run, because the route table is
 * then read without a lock. Layer times the inner handler and passes the outcome to observe, which
 * picks the route, bumps a counter and feeds the histogram. The counters live in the registry
 * given at construction, while Collect returns only the histograms.
 */
#include "lib/metrics/http_requests.hpp"

#include "lib/http/status_recorder.hpp"
#include "lib/metrics/old_name.hpp"

#include <prometheus/metric_family.h>

namespace metrics {

namespace {

// Positions are the first index of Route::counts, so order and length must agree with kMethods;
// likewise kClassNames with kClasses.
constexpr std::array<std::string_view, 10> kMethodNames = {
    "CONNECT", "DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PUT", "TRACE", "outro"};
// The last is no status: the client went away before its answer (http::ClientGone).
constexpr std::array<std::string_view, 6> kClassNames = {"1xx", "2xx", "3xx",
                                                         "4xx", "5xx", "cancelado"};
constexpr std::size_t kCanceled = 5;

std::size_t MethodSlot(std::string_view m) {
  // Stops before the last name, which is the fallback. The match is exact, so "get" counts as
  // "outro".
  for (std::size_t i = 0; i + 1 < kMethodNames.size(); ++i) {
    if (kMethodNames[i] == m) return i;
  }
  return kMethodNames.size() - 1;
}

std::size_t ClassSlot(int status) {
  if (status == 0) return 1;  // nothing written: the client got the server's 200
  if (status < 100) return 0;
  if (status > 599) return 4;
  // 204 gives 1 ("2xx") and 404 gives 3 ("4xx"); the checks above keep the result within 0 to 4.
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
  // Each Route is allocated on its own, so its address and its pattern text stay put when the
  // vector grows; by_pattern_ and none_ rely on that.
  routes_.push_back(std::move(route));
  Route& r = *routes_.back();
  for (std::string_view m : methods) {
    // Called only for its effect: it creates the series, which then reads 0.
    for (std::size_t c = 0; c < kClasses; ++c) (void)counter(r, MethodSlot(m), c);
  }
  return r;
}

// Creates the series on first use and caches its address. Threads that race here get the same
// counter from Add, so they store the same pointer; release paired with acquire lets a reader that
// sees the pointer also see the finished counter.
prometheus::Counter& HttpRequests::counter(Route& route, std::size_t method, std::size_t klass) {
  std::atomic<prometheus::Counter*>& slot = route.counts[method][klass];
  if (prometheus::Counter* c = slot.load(std::memory_order_acquire)) return *c;
  // Family::Add gives every caller with these labels the same counter.
  prometheus::Counter& c = counters_.Add({{"rota", route.pattern},
                                          {"metodo", std::string(kMethodNames[method])},
                                          {"classe", std::string(kClassNames[klass])}});
  slot.store(&c, std::memory_order_release);
  return c;
}

void HttpRequests::Prepare(const http::Router& router) {
  for (const auto& p : router.Patterns()) {
    Route& r = makeRoute(p.pattern, p.methods);
    // The key is a view, so it must point at the text the Route owns, not at the pattern list
    // being looped over.
    by_pattern_.emplace(r.pattern, &r);
  }
  // Also marks the object as prepared: observe drops requests while this is null.
  none_ = &makeRoute("nenhuma", {});
  router_ = router;
}

HttpRequests::Route& HttpRequests::routeOf(const http::Request& r, std::size_t klass) const {
  std::string_view pattern = r.route_pattern;
  // A preflight the CORS layer answered never reached the router: it counts under the
  // route at its path.
  if (pattern.empty() && r.method == "OPTIONS" && klass == 1) {
    // Class 1 is 2xx, so an OPTIONS request refused with 403 (class 3) stays under "nenhuma".
    // router_ is set here, since observe returns early before Prepare.
    pattern = router_->PatternAt(r);
  }
  if (!pattern.empty()) {
    if (auto it = by_pattern_.find(pattern); it != by_pattern_.end()) return *it->second;
  }
  return *none_;
}

void HttpRequests::Observe(const http::Request& r, int status, std::chrono::nanoseconds took) {
  observe(r, ClassSlot(status), took);
}

void HttpRequests::ObserveCanceled(const http::Request& r, std::chrono::nanoseconds took) {
  observe(r, kCanceled, took);
}

void HttpRequests::observe(const http::Request& r, std::size_t klass,
                           std::chrono::nanoseconds took) {
  if (!none_) return;
  Route& route = routeOf(r, klass);
  counter(route, MethodSlot(r.method), klass).Increment();
  // Canceled requests enter the histogram too, with the time spent until they ended.
  route.latency->Observe(took);
}

std::vector<prometheus::MetricFamily> HttpRequests::Collect() const {
  prometheus::MetricFamily f{
      .name = "nps_http_duracao_seconds",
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
  // Must come before f is moved from in the return, as it copies the finished family.
  prometheus::MetricFamily old = OldName(f, "nps_http_duracao_segundos");
  return {std::move(f), std::move(old)};
}

http::Middleware HttpRequests::Layer() {
  return [self = this](http::Handler next) -> http::Handler {
    return [self, next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
      const auto start = std::chrono::steady_clock::now();
      http::StatusRecorder rec(w);
      try {
        next(rec, r);
      } catch (const http::ClientGone&) {
        self->ObserveCanceled(r, std::chrono::steady_clock::now() - start);
        throw;
      } catch (...) {
        self->Observe(r, 500, std::chrono::steady_clock::now() - start);
        throw;
      }
      // A failed body write may not throw, so a handler that returned normally can still count as
      // canceled.
      if (rec.WriteFailed()) {
        self->ObserveCanceled(r, std::chrono::steady_clock::now() - start);
      } else {
        self->Observe(r, rec.Status(), std::chrono::steady_clock::now() - start);
      }
    };
  };
}

}  // namespace metrics
