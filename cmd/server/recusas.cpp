/*
 * Decides at start-up whether the refusal memory runs, starts its listener, and exposes its
 * figures as metrics. StartRecusas goes through the settings and the address check, and each
 * reason to stay off ends in one log line and an empty Recusas. ColetorRecusas accepts that empty
 * result too, so the metric families exist whether the memory is on or off.
 */
#include "cmd/server/recusas.hpp"

#include <prometheus/metric_family.h>

#include <thread>

#include "lib/pg/listener.hpp"

namespace {

using namespace std::chrono_literals;

// How long start-up gives the address to answer, and the listener to be in place, before
// it says what it found; a listener not yet in place keeps trying after.
constexpr auto kEsperaEscuta = 3s;

void Desligada(slog::Logger& log, std::string_view motivo) {
  log.Info("memoria_recusas",
           {slog::String("estado", "desligada"), slog::String("motivo", motivo)});
}

// Reads the memory and the listener at each scrape. Either pointer may be null, which is how the
// disabled state arrives here.
class Coletor : public prometheus::Collectable {
 public:
  Coletor(std::shared_ptr<db::MemoriaRecusas> m, const db::EscutaRecusas* e)
      : memoria_(std::move(m)), escuta_(e) {}

  std::vector<prometheus::MetricFamily> Collect() const override {
    // All the figures come from one Contagem call; without a memory they are zeros, so the series
    // stay present instead of vanishing.
    const db::MemoriaRecusas::Numeros n =
        memoria_ ? memoria_->Contagem() : db::MemoriaRecusas::Numeros{0, 0, 0, 0, 0};
    // Builds a family's single sample, filling the member that matches its type, because the
    // exposition reads the value from the member the family's type names.
    auto um = [](prometheus::MetricType t, double v) {
      prometheus::ClientMetric m;
      if (t == prometheus::MetricType::Counter) m.counter.value = v;
      if (t == prometheus::MetricType::Gauge) m.gauge.value = v;
      return std::vector<prometheus::ClientMetric>{m};
    };
    using T = prometheus::MetricType;
    return {
        {"nps_recusas_memoria_acertos_total", "Pedidos recusados pela memória da instância.",
         T::Counter, um(T::Counter, double(n.acertos))},
        {"nps_recusas_memoria_faltas_total",
         "Pedidos que a memória não sabia recusar e foram ao banco.", T::Counter,
         um(T::Counter, double(n.faltas))},
        {"nps_recusas_memoria_invalidacoes_total",
         "Avisos do banco (ou respostas desta instância) que fizeram a memória esquecer.",
         T::Counter, um(T::Counter, double(n.invalidacoes))},
        {"nps_recusas_memoria_entradas", "Recusas guardadas agora.", T::Gauge,
         um(T::Gauge, double(n.entradas))},
        {"nps_recusas_memoria_bytes", "Bytes que as recusas guardadas ocupam.", T::Gauge,
         um(T::Gauge, double(n.bytes))},
        {"nps_recusas_memoria_escutando",
         "1 enquanto a instância ouve os avisos do banco (e a memória vale), 0 sem escuta.",
         T::Gauge, um(T::Gauge, escuta_ && escuta_->Listening() ? 1 : 0)},
    };
  }

 private:
  std::shared_ptr<db::MemoriaRecusas> memoria_;
  // Not owned: the Recusas given to ColetorRecusas must keep its listener alive while this
  // collector can be scraped. Moving that Recusas is harmless, since the listener stays at its
  // heap address.
  const db::EscutaRecusas* escuta_;
};

}  // namespace

Recusas StartRecusas(const ctx::Context& c, const config& cfg, slog::Logger& log) {
  if (cfg.MemoriaRecusas == 0) {
    Desligada(log, "MEMORIA_RECUSAS=0");
    return {};
  }
  if (cfg.DatabaseURLNotificacoes == kNotificacoesDesligadas) {
    Desligada(log, "DATABASE_URL_NOTIFICACOES=desligado");
    return {};
  }
  // A dedicated address wins over DATABASE_URL; origem keeps the setting's name for the log, so
  // the address itself is not written there.
  const bool propria = !cfg.DatabaseURLNotificacoes.empty();
  const std::string_view origem = propria ? "DATABASE_URL_NOTIFICACOES" : "DATABASE_URL";
  auto pgcfg = pg::ParseConfig(propria ? cfg.DatabaseURLNotificacoes : cfg.DatabaseURL);
  if (!pgcfg) {  // mustLoadConfig has checked both
    Desligada(log, "endereco invalido");
    return {};
  }
  // DATABASE_URL is often a pooler's address; DATABASE_URL_NOTIFICACOES is the operator's word
  // that the address is direct (a NAT in between would fail the check).
  pg::Listener::Options opcoes;
  // Only an address borrowed from DATABASE_URL has to prove that it is direct.
  opcoes.requireDirect = !propria;
  // One outcome alone turns the memory off here: DATABASE_URL answered and was found not to be
  // direct. Other errors, such as a server that is still down, go on to the listener, which keeps
  // trying.
  if (auto direta = pg::CheckListenable(c.WithTimeout(kEsperaEscuta), *pgcfg);
      !propria && !direta && direta.error().Is(pg::ErrNotDirect)) {
    Desligada(log,
              "DATABASE_URL nao e uma sessao direta com o PostgreSQL (um pooler?):"
              " defina DATABASE_URL_NOTIFICACOES");
    return {};
  }
  Recusas r;
  r.memoria = std::make_shared<db::MemoriaRecusas>(static_cast<std::size_t>(cfg.MemoriaRecusas));
  // The listener receives the same memory that the caller gets, so the memory has to be created
  // first.
  r.escuta = std::make_unique<db::EscutaRecusas>(*pgcfg, r.memoria, opcoes);
  // This wait has its own three seconds, counted after the address check. It ends early once the
  // listener is in place or c is done, and running out of time is not a failure: the log line then
  // says aguardando_escuta.
  const auto ate = std::chrono::steady_clock::now() + kEsperaEscuta;
  while (!r.escuta->Listening() && std::chrono::steady_clock::now() < ate && !c.Done()) {
    std::this_thread::sleep_for(20ms);
  }
  log.Info("memoria_recusas",
           {slog::String("estado", r.escuta->Listening() ? "ligada" : "aguardando_escuta"),
            slog::String("endereco", origem), slog::Int("max_entradas", cfg.MemoriaRecusas)});
  return r;
}

std::shared_ptr<const prometheus::Collectable> ColetorRecusas(const Recusas& r) {
  return std::make_shared<const Coletor>(r.memoria, r.escuta.get());
}
