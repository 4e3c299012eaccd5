/*
 * Sends the heavy reads to a standby and makes that visible. StartLeitura joins the primary's pool
 * and the standby's in one db::Leitura, which main shares between the stores and the gauges of
 * ColetorLeitura. LeituraMiddleware gives each request a record of its reads and wraps the
 * response writer, so that the lag can go out as a header.
 */
#include "cmd/server/leitura.hpp"

#include <fmt/format.h>
#include <prometheus/metric_family.h>

#include <string>
#include <utility>

#include "internal/contratos/zona.hpp"
#include "internal/db/pool.hpp"
#include "lib/http/response_writer.hpp"

namespace {

// Sets the header at the first status or body byte, when the handler has read by then.
class EscritorLeitura : public http::ResponseWriter {
 public:
  EscritorLeitura(http::ResponseWriter& w, const db::RegistroLeitura& r) : w_(w), r_(r) {}

  http::Headers& Header() override { return w_.Header(); }
  void WriteHeader(int status) override {
    Anotar();
    w_.WriteHeader(status);
  }
  std::expected<std::size_t, errors::Error> Write(std::string_view data) override {
    Anotar();
    return w_.Write(data);
  }

 private:
  // Runs before the first status or body byte is passed on, while a header can still be added. The
  // flag is set even when there is no lag to report, so reads after that point leave the header
  // alone. A lag of 0.25 goes out as "0.250".
  void Anotar() {
    if (anotado_) return;
    anotado_ = true;
    if (auto atraso = r_.Atraso()) {
      w_.Header().Set(kHeaderAtrasoReplica, fmt::format("{:.3f}", *atraso));
    }
  }
  http::ResponseWriter& w_;
  const db::RegistroLeitura& r_;
  bool anotado_ = false;
};

class Coletor : public prometheus::Collectable {
 public:
  explicit Coletor(std::shared_ptr<const db::Leitura> l) : l_(std::move(l)) {}

  std::vector<prometheus::MetricFamily> Collect() const override {
    prometheus::ClientMetric naReplica, atraso;
    naReplica.gauge.value = l_->NaReplica() ? 1 : 0;
    atraso.gauge.value = l_->AtrasoSegundos();
    return {
        {"nps_leitura_replica",
         "1 enquanto as leituras pesadas vão à réplica; 0 enquanto vão ao primário.",
         prometheus::MetricType::Gauge,
         {naReplica}},
        {"nps_replica_atraso_segundos",
         "Atraso da réplica na última verificação, em segundos; -1 se ela não respondeu.",
         prometheus::MetricType::Gauge,
         {atraso}},
    };
  }

 private:
  // Shared ownership keeps the db::Leitura alive for as long as a scrape may call Collect.
  std::shared_ptr<const db::Leitura> l_;
};

}  // namespace

std::shared_ptr<const db::Leitura> StartLeitura(const config& cfg,
                                                std::shared_ptr<pg::Pool> primario) {
  // main tests for this null before it registers the gauges or the source of the lag.
  if (cfg.DatabaseURLLeitura.empty()) return nullptr;
  auto replica =
      db::NewPoolLeitura(cfg.DatabaseURLLeitura, cfg.PoolConexoes, contratos::NomeZona());
  // mustLoadConfig has parsed the address already.
  if (!replica) return nullptr;
  return std::make_shared<const db::Leitura>(
      std::move(primario), std::move(*replica),
      db::OpcoesLeitura{.atrasoMaximo = std::chrono::seconds(cfg.LeituraAtrasoMaximo)});
}

http::Middleware LeituraMiddleware() {
  return [](http::Handler next) {
    return [next = std::move(next)](http::ResponseWriter& w, http::Request& req) {
      // Both objects live on the stack for just this call: registro has to exist before the
      // handler reads, and it outlives escritor, which refers to it.
      const db::RegistroLeitura registro;
      EscritorLeitura escritor(w, registro);
      next(escritor, req);
    };
  };
}

std::shared_ptr<const prometheus::Collectable> ColetorLeitura(
    std::shared_ptr<const db::Leitura> leitura) {
  return std::make_shared<const Coletor>(std::move(leitura));
}
