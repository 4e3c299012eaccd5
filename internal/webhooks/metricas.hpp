#pragma once
// The webhook metrics, for the METRICS_ADDR exposition:
//   nps_webhook_entregas_total{destino,resultado}  attempts by outcome: "entregue" (2xx),
//                                                  "falhou" (retried later), "morta" (the
//                                                  failure that gave up)
//   nps_webhook_entrega_segundos{destino}          latency of the attempts that got an answer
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

#include "lib/metrics/histogram.hpp"
#include "lib/pg/pool.hpp"

namespace webhooks {

enum class Resultado { Entregue, Falhou, Morta };

class Metricas : public prometheus::Collectable {
 public:
  Metricas(std::vector<std::string> destinos, std::shared_ptr<pg::Pool> pool);

  // `destino` is the index of the destination in the list given at construction.
  void Contar(std::size_t destino, Resultado r);
  void Latencia(std::size_t destino, std::chrono::nanoseconds d);

  std::vector<prometheus::MetricFamily> Collect() const override;

 private:
  struct PorDestino {
    std::string nome;
    std::atomic<std::uint64_t> contagens[3] = {};
    metrics::Histogram latencia;
  };
  std::vector<std::unique_ptr<PorDestino>> destinos_;
  std::shared_ptr<pg::Pool> pool_;
};

}  // namespace webhooks
