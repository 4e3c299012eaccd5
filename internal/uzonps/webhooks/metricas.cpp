/*
 * Keeps attempt counters and latency histograms per destination in memory, and turns them, with
 * the backlog read from the database, into Prometheus families. Workers write through Count and
 * ObserveLatency while a scrape reads through Collect; the vector of destinations is not changed
 * after construction, so it needs no lock. The counters cover this process since its start, while
 * the gauges come from the table.
 */
#include "internal/uzonps/webhooks/metricas.hpp"

#include <prometheus/metric_family.h>

#include "lib/metrics/old_name.hpp"

namespace uzonps {

namespace {

// Must follow the order of WebhookResultado: Count uses the enumerator as the index, and Collect
// looks the name up by the same number, so Morta is 2 and gives "morta".
constexpr const char* kResultados[] = {"entregue", "falhou", "morta"};

// Attempts are bounded by the destination's time limit, at most a minute.
std::vector<double> LatencyBounds() {
  return {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60};
}

}  // namespace

WebhookMetricas::WebhookMetricas(std::vector<std::string> destinos, db::WebhookStore store)
    : store_(std::move(store)) {
  for (auto& nome : destinos) {
    // Held by pointer because the atomics make PorDestino impossible to copy or move, which a
    // growing vector of values would require.
    destinos_.push_back(std::unique_ptr<PorDestino>(
        new PorDestino{.nome = std::move(nome), .latencia = metrics::Histogram(LatencyBounds())}));
  }
}

void WebhookMetricas::Count(std::size_t destino, WebhookResultado r) {
  // The index is not checked and must come from the list given at construction. Relaxed order is
  // enough, since no other data is published through these counters.
  destinos_[destino]->contagens[static_cast<int>(r)].fetch_add(1, std::memory_order_relaxed);
}

void WebhookMetricas::ObserveLatency(std::size_t destino, std::chrono::nanoseconds d) {
  destinos_[destino]->latencia.Observe(d);
}

std::vector<prometheus::MetricFamily> WebhookMetricas::Collect() const {
  prometheus::MetricFamily entregas{.name = "nps_webhook_entregas_total",
                                    .help = "Tentativas de entrega de webhooks por resultado.",
                                    .type = prometheus::MetricType::Counter,
                                    .metric = {}};
  prometheus::MetricFamily latencia{.name = "nps_webhook_entrega_seconds",
                                    .help = "Duração das tentativas de entrega respondidas.",
                                    .type = prometheus::MetricType::Histogram,
                                    .metric = {}};
  prometheus::MetricFamily pendentes{.name = "nps_webhook_pendentes",
                                     .help = "Entregas de webhooks pendentes no banco.",
                                     .type = prometheus::MetricType::Gauge,
                                     .metric = {}};
  prometheus::MetricFamily mortas{.name = "nps_webhook_mortas",
                                  .help = "Entregas de webhooks que desistiram.",
                                  .type = prometheus::MetricType::Gauge,
                                  .metric = {}};
  for (const auto& d : destinos_) {
    // All three outcomes are written even at zero, so each series exists from the first scrape.
    for (int r = 0; r < 3; ++r) {
      prometheus::ClientMetric m;
      m.label = {{"destino", d->nome}, {"resultado", kResultados[r]}};
      m.counter.value = static_cast<double>(d->contagens[r].load(std::memory_order_relaxed));
      entregas.metric.push_back(std::move(m));
    }
    prometheus::ClientMetric h;
    h.label = {{"destino", d->nome}};
    h.histogram = d->latencia.Collect();
    latencia.metric.push_back(std::move(h));
  }
  // A scrape must not hang on the database: without an answer the gauges are left out.
  auto contagens = store_.CountEntregas(ctx::Context().WithTimeout(std::chrono::seconds(2)));
  if (contagens) {
    for (const auto& d : destinos_) {
      // Both gauges start at 0, which is what a destination without a row in the counts shows.
      // Rows naming a destination outside the list are passed over.
      prometheus::ClientMetric p, m;
      p.label = m.label = {{"destino", d->nome}};
      for (const auto& c : *contagens) {
        if (c.destino != d->nome) continue;
        p.gauge.value = static_cast<double>(c.pendentes);
        m.gauge.value = static_cast<double>(c.mortas);
      }
      pendentes.metric.push_back(std::move(p));
      mortas.metric.push_back(std::move(m));
    }
  }
  // Taken before `latencia` is moved into the result below.
  prometheus::MetricFamily latenciaAntiga =
      metrics::OldName(latencia, "nps_webhook_entrega_segundos");
  std::vector<prometheus::MetricFamily> out{std::move(entregas), std::move(latencia),
                                            std::move(latenciaAntiga)};
  // A missing gauge cannot be mistaken for an empty backlog, as a 0 written after a failed query
  // would be.
  if (contagens) {
    out.push_back(std::move(pendentes));
    out.push_back(std::move(mortas));
  }
  return out;
}

}  // namespace uzonps
