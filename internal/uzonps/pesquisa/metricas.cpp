/*
 * Counts survey decisions and finished answers in process-wide atomics and exposes them to
 * Prometheus. Request threads only increment; Coletor builds the metric families afresh from the
 * current counts at each collection. The counts start at zero with the process.
 */
#include "internal/uzonps/pesquisa/metricas.hpp"

#include <prometheus/metric_family.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

namespace uzonps {

namespace {

// The position is the numeric value of Decisao, so names here must follow the enum's order; a new
// decision needs its name and the larger size, or ContarDecisao would index past the array.
constexpr std::array<std::string_view, 7> kResultados = {
    "pode_abrir", "resposta_recente", "pedido_em_aberto", "erro",
    "cancelado",  "pausado",          "amostra"};
std::array<std::atomic<std::uint64_t>, kResultados.size()> decisoes{};
std::atomic<std::uint64_t> finalizadas{0};

class Coletor : public prometheus::Collectable {
 public:
  std::vector<prometheus::MetricFamily> Collect() const override {
    prometheus::MetricFamily pedidos{
        .name = "nps_pedidos_total",
        .help = "Pedidos de pesquisa por decisão.",
        .type = prometheus::MetricType::Counter,
        .metric = {},
    };
    // Every result gets a series, even at zero, so a label exists before its first event.
    for (std::size_t i = 0; i < kResultados.size(); ++i) {
      prometheus::ClientMetric m;
      m.label = {{"resultado", std::string(kResultados[i])}};
      // Relaxed order is enough because each counter stands alone; one collection may catch them
      // at slightly different moments.
      m.counter.value = static_cast<double>(decisoes[i].load(std::memory_order_relaxed));
      pedidos.metric.push_back(std::move(m));
    }
    prometheus::ClientMetric f;
    f.counter.value = static_cast<double>(finalizadas.load(std::memory_order_relaxed));
    return {std::move(pedidos), prometheus::MetricFamily{
                                    .name = "nps_respostas_finalizadas_total",
                                    .help = "Respostas finalizadas.",
                                    .type = prometheus::MetricType::Counter,
                                    .metric = {std::move(f)},
                                }};
  }
};

}  // namespace

void ContarDecisao(Decisao d) {
  decisoes[static_cast<std::size_t>(d)].fetch_add(1, std::memory_order_relaxed);
}

void ContarRespostaFinalizada() { finalizadas.fetch_add(1, std::memory_order_relaxed); }

// The collector holds no counts itself, so each one made here reports the same totals.
std::shared_ptr<const prometheus::Collectable> ColetorPesquisa() {
  return std::make_shared<const Coletor>();
}

}  // namespace uzonps
