#pragma once
// The webhook metrics, for the METRICS_ADDR exposition:
//   nps_webhook_entregas_total{destino,resultado}  attempts by outcome: "entregue" (2xx),
//                                                  "falhou" (retried later), "morta" (the
//                                                  failure that gave up)
//   nps_webhook_entrega_seconds{destino}           latency of the attempts that got an answer
//                                                  (also as nps_webhook_entrega_segundos, its
//                                                  older name, for one release)
//   nps_webhook_pendentes{destino}                 deliveries pending, from the database at
//                                                  each scrape (every instance's)
//   nps_webhook_mortas{destino}                    deliveries dead, likewise
// Counting is lock-free; the destinations are fixed at construction.
#include <prometheus/collectable.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "internal/db/webhook_store.hpp"
#include "lib/metrics/histogram.hpp"

namespace uzonps {

enum class WebhookResultado { Entregue, Falhou, Morta };

class WebhookMetricas : public prometheus::Collectable {
 public:
  WebhookMetricas(std::vector<std::string> destinos, db::WebhookStore store);

  // `destino` is the index of the destination in the list given at construction.
  void Count(std::size_t destino, WebhookResultado r);
  void ObserveLatency(std::size_t destino, std::chrono::nanoseconds d);

  std::vector<prometheus::MetricFamily> Collect() const override;

 private:
  struct PorDestino {
    std::string nome;
    std::atomic<std::uint64_t> contagens[3] = {};
    metrics::Histogram latencia;
  };
  std::vector<std::unique_ptr<PorDestino>> destinos_;
  db::WebhookStore store_;
};

}  // namespace uzonps
