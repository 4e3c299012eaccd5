/*
 * Drains the outbox in the background. Each destination's worker loops through claiming a batch,
 * building and signing the bodies, sending them, recording the outcomes, and only then counting
 * and logging them. A further thread deletes old delivered events. The threads share the
 * configuration, the store, the metrics and one stop flag, whose context is also the parent of the
 * database calls' deadlines, so stopping reaches a thread whether it is waiting or querying.
 */
#include "internal/uzonps/webhooks/dispatcher.hpp"

#include <algorithm>
#include <ctime>

#include "internal/uzonps/webhooks/body.hpp"
#include "internal/uzonps/webhooks/retry_delay.hpp"
#include "internal/uzonps/webhooks/sender.hpp"
#include "internal/uzonps/webhooks/signature.hpp"
#include "lib/slog/logger.hpp"

namespace uzonps {

namespace {

constexpr std::chrono::milliseconds kOcioso{500};
// Longer than the idle pause, so a failing database is not queried at the idle pace.
constexpr std::chrono::milliseconds kAposErroDoBanco{2000};
// A claim takes this many deliveries per attempt the destination allows at once; libcurl
// queues the rest of the batch until a connection is free.
constexpr int kLotePorConexao = 4;

// How long a claimed delivery stays with its claimer: the batch's waves of attempts and one
// more, plus room for recording the outcome.
std::chrono::milliseconds LeaseFor(const WebhookDestino& d) {
  // With the default limit of 10 s this is 5 * 10 + 5 = 55 s. A lease shorter than the sending
  // would let another instance claim deliveries still in flight.
  return (kLotePorConexao + 1) * d.tempoLimite + std::chrono::seconds(5);
}
constexpr std::chrono::seconds kTempoBanco{10};

}  // namespace

// `destino` refers into cfg_->destinos, which the dispatcher's shared_ptr keeps alive. `indice` is
// the position there and also the slot in WebhookMetricas, so the metrics must be built with the
// names in the same order.
struct WebhookDispatcher::Worker {
  std::size_t indice;
  const WebhookDestino& destino;
  WebhookSender enviador;
  std::thread thread;
};

WebhookDispatcher::WebhookDispatcher(std::shared_ptr<const WebhookConfig> cfg,
                                     db::WebhookStore store,
                                     std::shared_ptr<WebhookMetricas> metricas)
    : cfg_(std::move(cfg)), store_(std::move(store)), metricas_(std::move(metricas)) {}

WebhookDispatcher::~WebhookDispatcher() { Stop(); }

// Call it once: a second call would assign over the running `limpeza_`, and std::thread ends the
// process for that.
void WebhookDispatcher::Start() {
  for (std::size_t i = 0; i < cfg_->destinos.size(); ++i) {
    const WebhookDestino& d = cfg_->destinos[i];
    linhas_.push_back(std::unique_ptr<Worker>(new Worker{i, d, WebhookSender(d), {}}));
  }
  // Each thread holds a reference to its Worker, which stays valid because the vector owns
  // pointers and the objects never move.
  for (auto& l : linhas_) l->thread = std::thread([this, &l = *l] { Run(l); });
  limpeza_ = std::thread([this] { Prune(); });
}

void WebhookDispatcher::Stop() {
  if (!parada_.Stop()) return;
  // Every sender is interrupted before the first join, so the workers wind down side by side
  // instead of one after another.
  for (auto& l : linhas_) l->enviador.Interrupt();
  for (auto& l : linhas_) {
    if (l->thread.joinable()) l->thread.join();
  }
  if (limpeza_.joinable()) limpeza_.join();
}

// The wait comes first, so the first deletion happens ten minutes after the start, and a false
// return from it ends the thread.
void WebhookDispatcher::Prune() {
  constexpr int kPorVez = 1000;
  while (parada_.Wait(std::chrono::minutes(10))) {
    // Deletes in slices until one comes back short: 2500 events go in calls of 1000, 1000 and 500.
    for (;;) {
      auto n = store_.DeleteEntregues(parada_.Root().WithTimeout(kTempoBanco), std::chrono::days(7),
                                      kPorVez);
      if (!n) {
        // An error caused by stopping is not worth a log line. After any other, the next try comes
        // with the next round.
        if (!parada_.Root().Done()) {
          slog::Default()->Error("erro ao apagar eventos entregues",
                                 {slog::Err(n.error().Message())});
        }
        break;
      }
      if (*n < kPorVez) break;
    }
  }
}

void WebhookDispatcher::Run(Worker& l) {
  const WebhookDestino& d = l.destino;
  const std::string& nome = d.Nome();
  auto log = slog::Default();
  for (;;) {
    if (parada_.Stopped()) return;
    auto lote = store_.ClaimEntregas(parada_.Root().WithTimeout(kTempoBanco), nome,
                                     kLotePorConexao * d.concorrencia, LeaseFor(d));
    if (!lote) {
      if (parada_.Root().Done()) return;
      log->Error("erro ao reservar entregas",
                 {slog::String("destino", nome), slog::Err(lote.error().Message())});
      if (!parada_.Wait(kAposErroDoBanco)) return;
      continue;
    }
    if (lote->empty()) {
      if (!parada_.Wait(kOcioso)) return;
      continue;
    }

    // One time, taken before the sending, signs the whole batch.
    const std::int64_t agora = std::time(nullptr);
    std::vector<WebhookAttempt> envios;
    for (const auto& e : *lote) {
      WebhookAttempt v{e.eventoID,
                       d.formato == WebhookFormato::Chat ? BuildChatBody(e, cfg_->urlPainel)
                                                         : BuildEventoBody(e, cfg_->urlPainel),
                       ""};
      // The signature covers the body, so `corpo` must not change after this.
      if (!d.segredo.empty()) v.assinatura = SignWebhook(d.segredo, agora, v.corpo);
      envios.push_back(std::move(v));
    }
    auto retornos = l.enviador.Send(envios);
    if (!retornos) return;  // stopping: the leases bring these back

    std::vector<db::ResultadoEntrega> resultados;
    for (std::size_t i = 0; i < lote->size(); ++i) {
      // Claims and outcomes are paired by position: Send must give one outcome per attempt, in the
      // order of `envios`.
      const auto& e = (*lote)[i];
      const AttemptOutcome& r = (*retornos)[i];
      db::ResultadoEntrega res{.eventoID = e.eventoID,
                               .tentativa = e.tentativa,
                               .ok = r.ok,
                               .status = r.status,
                               .latenciaMs = static_cast<int>(r.latencia.count()),
                               .erro = r.erro};
      if (!r.ok) {
        // Drawn anew for each delivery, so those that failed together do not all come back
        // together. With the defaults, attempt 3 waits min(5 * 4, 3600) = 20 s less up to half, so
        // 10 to 20 s.
        res.espera = RetryDelay(e.tentativa, cfg_->esperaInicial, cfg_->esperaMaxima, RandomDraw());
      }
      // An attempt without an answer has no status and stays out of the histogram.
      if (r.status) metricas_->ObserveLatency(l.indice, r.latencia);
      resultados.push_back(std::move(res));
    }
    auto mortas = store_.RecordResultados(parada_.Root().WithTimeout(kTempoBanco), nome, resultados,
                                          cfg_->desistirApos);
    if (!mortas) {
      // The leases run out and the deliveries go again: at least once, never lost.
      log->Error("erro ao registrar entregas",
                 {slog::String("destino", nome), slog::Err(mortas.error().Message())});
    }
    // Runs even when the recording failed. Those attempts are still counted, with `morta` false,
    // so the counters tell attempts and not distinct events.
    for (const auto& res : resultados) {
      if (res.ok) {
        metricas_->Count(l.indice, WebhookResultado::Entregue);
        // An outcome that is ok must carry a status, since it is dereferenced here.
        log->Info("webhook_entregue",
                  {slog::String("destino", nome), slog::String("evento", res.eventoID),
                   slog::Int("tentativa", res.tentativa), slog::Int("status", *res.status),
                   slog::Int("dur_ms", res.latenciaMs)});
        continue;
      }
      const bool morta =
          mortas && std::find(mortas->begin(), mortas->end(), res.eventoID) != mortas->end();
      metricas_->Count(l.indice, morta ? WebhookResultado::Morta : WebhookResultado::Falhou);
      log->Warn(
          "webhook_falhou",
          {slog::String("destino", nome), slog::String("evento", res.eventoID),
           slog::Int("tentativa", res.tentativa), slog::Int("status", res.status.value_or(0)),
           slog::Int("dur_ms", res.latenciaMs), slog::Err(res.erro), slog::Bool("morta", morta),
           slog::Int("espera_ms", morta ? 0 : res.espera.count())});
    }
  }
}

}  // namespace uzonps
