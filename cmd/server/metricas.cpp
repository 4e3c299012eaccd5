/*
 * Builds the exposition behind /metrics and the router that serves it. NewMetricas creates the
 * exposition first, since the request counters and the build gauge register in its registry, and
 * then adds the collectors for surveys, pool, webhooks and process. RoteadorMetricas hands that
 * shared exposition to a handler, so the router serves the very object the collectors were added
 * to.
 */
#include "cmd/server/metricas.hpp"

#include <prometheus/gauge.h>
#include <prometheus/metric_family.h>

#include "internal/uzonps/pesquisa/metricas.hpp"
#include "lib/metrics/process.hpp"

#ifndef NPS_VERSION
#define NPS_VERSION "desconhecida"
#endif

namespace {

// Turns the pool's statistics into metric families on demand; nothing is cached between scrapes.
class ColetorPool : public prometheus::Collectable {
 public:
  explicit ColetorPool(std::shared_ptr<pg::Pool> pool) : pool_(std::move(pool)) {}

  std::vector<prometheus::MetricFamily> Collect() const override {
    // One snapshot feeds every family, so the two states add up: with total 10 and idle 4, em_uso
    // is 6 and ociosas is 4.
    const pg::Pool::Stats s = pool_->Stat();
    auto gauge = [](std::string estado, int v) {
      prometheus::ClientMetric m;
      m.label = {{"estado", std::move(estado)}};
      m.gauge.value = v;
      return m;
    };
    prometheus::ClientMetric aguardando, esperas;
    aguardando.gauge.value = s.waiting;
    esperas.counter.value = static_cast<double>(s.waits);
    return {
        {"nps_pool_conexoes",
         "Conexões do pool com o PostgreSQL.",
         prometheus::MetricType::Gauge,
         {gauge("em_uso", s.total - s.idle), gauge("ociosas", s.idle)}},
        {"nps_pool_aguardando",
         "Pedidos de conexão esperando agora por uma conexão livre.",
         prometheus::MetricType::Gauge,
         {aguardando}},
        {"nps_pool_esperas_total",
         "Pedidos de conexão que tiveram de esperar.",
         prometheus::MetricType::Counter,
         {esperas}},
    };
  }

 private:
  // Shared ownership keeps the pool alive for as long as the collector may be scraped.
  std::shared_ptr<pg::Pool> pool_;
};

}  // namespace

Metricas NewMetricas(std::shared_ptr<pg::Pool> pool,
                     std::shared_ptr<const prometheus::Collectable> webhooks) {
  Metricas m{std::make_shared<metrics::Exposition>(), nullptr};
  m.requisicoes = std::make_shared<metrics::HttpRequests>(m.exposicao->Registry());
  // The information travels in the labels; the constant 1 lets queries join on them.
  prometheus::BuildGauge()
      .Name("nps_build_info")
      .Help("Versão do servidor; o valor é sempre 1.")
      .Register(m.exposicao->Registry())
      .Add({{"versao", NPS_VERSION}, {"compilador", __VERSION__}})
      .Set(1);
  m.exposicao->Add(m.requisicoes);
  m.exposicao->Add(uzonps::ColetorPesquisa());
  m.exposicao->Add(std::make_shared<const ColetorPool>(std::move(pool)));
  m.exposicao->Add(std::move(webhooks));
  m.exposicao->Add(metrics::NewProcessCollector());
  return m;
}

http::Router RoteadorMetricas(const Metricas& m) {
  http::Router r;
  r.Get("/metrics", metrics::Exposition::Handler(m.exposicao));
  return r;
}
