/*
 * Delivers queued webhook events, with one worker thread per destination and another thread that
 * deletes old delivered ones. Each worker reserves a batch under a lease, builds and signs the
 * bodies, sends them together, records the outcomes in the database, then counts and logs them.
 * The queue lives in the database, so a batch whose outcome was not recorded becomes available
 * again when its lease ends. `parando_`, guarded by `mu_`, tells the threads to stop, and `raiz_`
 * is the parent context of the database calls. Iniciar starts the threads; Parar stops and joins
 * them.
 */
#include "internal/webhooks/despachante.hpp"

#include <algorithm>
#include <ctime>

#include "internal/db/webhooks.hpp"
#include "internal/webhooks/assinatura.hpp"
#include "internal/webhooks/corpo.hpp"
#include "internal/webhooks/envio.hpp"
#include "internal/webhooks/espera.hpp"
#include "lib/slog/logger.hpp"

namespace webhooks {

namespace {

constexpr std::chrono::milliseconds kOcioso{500};
constexpr std::chrono::milliseconds kAposErroDoBanco{2000};
// A claim takes this many deliveries per attempt the destination allows at once; libcurl
// queues the rest of the batch until a connection is free.
constexpr int kLotePorConexao = 4;

// How long a claimed delivery stays with its claimer: the batch's waves of attempts and one
// more, plus room for recording the outcome.
std::chrono::milliseconds lease(const Destino& d) {
  // With a 10 s limit: (4 + 1) * 10 + 5 = 55 s. Were the lease shorter than the sending, a
  // delivery still in flight could be claimed again.
  return (kLotePorConexao + 1) * d.tempoLimite + std::chrono::seconds(5);
}
constexpr std::chrono::seconds kTempoBanco{10};

}  // namespace

// Held by unique_ptr so that its address stays fixed: its thread keeps a reference to it, and
// Enviador cannot be copied. `destino` refers into `cfg_`, which must live as long.
struct Despachante::Linha {
  std::size_t indice;
  const Destino& destino;
  Enviador enviador;
  std::thread thread;
};

Despachante::Despachante(std::shared_ptr<const Configuracao> cfg, std::shared_ptr<pg::Pool> pool,
                         std::shared_ptr<Metricas> metricas)
    : cfg_(std::move(cfg)),
      pool_(std::move(pool)),
      metricas_(std::move(metricas)),
      raiz_(ctx::Context().WithCancel()) {}

Despachante::~Despachante() { Parar(); }

void Despachante::Iniciar() {
  for (std::size_t i = 0; i < cfg_->destinos.size(); ++i) {
    const Destino& d = cfg_->destinos[i];
    linhas_.push_back(std::unique_ptr<Linha>(new Linha{i, d, Enviador(d), {}}));
  }
  // Threads start only once the loop above has built every Linha, so `linhas_` no longer changes
  // while they run.
  for (auto& l : linhas_) l->thread = std::thread([this, &l = *l] { rodar(l); });
  limpeza_ = std::thread([this] { limpar(); });
}

void Despachante::Parar() {
  {
    // Set under the lock, so a thread in esperar cannot test the flag and then miss the
    // notification. A second call returns at once, without waiting for the joins.
    std::lock_guard lock(mu_);
    if (parando_) return;
    parando_ = true;
  }
  // Three kinds of wait must end before the joins: sleeps through this notification, database
  // calls through the context, transfers through Interromper.
  cv_.notify_all();
  raiz_.Cancel();
  for (auto& l : linhas_) l->enviador.Interromper();
  for (auto& l : linhas_) {
    if (l->thread.joinable()) l->thread.join();
  }
  if (limpeza_.joinable()) limpeza_.join();
}

void Despachante::limpar() {
  constexpr int kPorVez = 1000;
  while (esperar(std::chrono::minutes(10))) {
    // A full batch means more rows may remain: 2500 take three calls, the last one deleting 500.
    for (;;) {
      auto n = db::ApagarEntregues(raiz_.WithTimeout(kTempoBanco), *pool_, std::chrono::days(7),
                                   kPorVez);
      if (!n) {
        // An error after the cancellation belongs to the shutdown and is not logged.
        if (!raiz_.Done()) {
          slog::Default()->Error("erro ao apagar eventos entregues",
                                 {slog::Err(n.error().Message())});
        }
        break;
      }
      if (*n < kPorVez) break;
    }
  }
}

// Sleeps for up to `d`; returns true when the time has passed and false as soon as a stop is
// requested, even one made before the call.
bool Despachante::esperar(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  return !cv_.wait_for(lock, d, [this] { return parando_; });
}

void Despachante::rodar(Linha& l) {
  const Destino& d = l.destino;
  const std::string& nome = d.nome();
  auto log = slog::Default();
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (parando_) return;
    }
    auto lote = db::ReservarEntregas(raiz_.WithTimeout(kTempoBanco), *pool_, nome,
                                     kLotePorConexao * d.concorrencia, lease(d));
    if (!lote) {
      if (raiz_.Done()) return;
      log->Error("erro ao reservar entregas",
                 {slog::String("destino", nome), slog::Err(lote.error().Message())});
      if (!esperar(kAposErroDoBanco)) return;
      continue;
    }
    if (lote->empty()) {
      if (!esperar(kOcioso)) return;
      continue;
    }

    // One signing time for the whole batch, taken anew on each round, so a retried delivery is
    // signed with a fresh timestamp.
    const std::int64_t agora = std::time(nullptr);
    std::vector<Envio> envios;
    for (const auto& e : *lote) {
      Envio v{e.eventoID, d.formato == Formato::Chat ? CorpoChat(e) : CorpoEvento(e), ""};
      if (!d.segredo.empty()) v.assinatura = Assinatura(d.segredo, agora, v.corpo);
      envios.push_back(std::move(v));
    }
    auto retornos = l.enviador.Enviar(envios);
    if (!retornos) return;  // stopping: the leases bring these back

    std::vector<db::ResultadoEntrega> resultados;
    // Outcomes match deliveries by position, so `envios` must keep the order of `lote`.
    for (std::size_t i = 0; i < lote->size(); ++i) {
      const auto& e = (*lote)[i];
      const Retorno& r = (*retornos)[i];
      db::ResultadoEntrega res{.eventoID = e.eventoID,
                               .tentativa = e.tentativa,
                               .ok = r.ok,
                               .status = r.status,
                               .latenciaMs = static_cast<int>(r.latencia.count()),
                               .erro = r.erro};
      if (!r.ok) {
        res.espera = Espera(e.tentativa, cfg_->esperaInicial, cfg_->esperaMaxima, Sorteio());
      }
      if (r.status) metricas_->Latencia(l.indice, r.latencia);
      resultados.push_back(std::move(res));
    }
    auto mortas = db::RegistrarResultados(raiz_.WithTimeout(kTempoBanco), *pool_, nome, resultados,
                                          cfg_->desistirApos);
    if (!mortas) {
      // The leases run out and the deliveries go again: at least once, never lost.
      log->Error("erro ao registrar entregas",
                 {slog::String("destino", nome), slog::Err(mortas.error().Message())});
    }
    for (const auto& res : resultados) {
      if (res.ok) {
        metricas_->Contar(l.indice, Resultado::Entregue);
        log->Info("webhook_entregue",
                  {slog::String("destino", nome), slog::String("evento", res.eventoID),
                   slog::Int("tentativa", res.tentativa), slog::Int("status", *res.status),
                   slog::Int("dur_ms", res.latenciaMs)});
        continue;
      }
      // When recording failed there is no list of dead deliveries, so each failure counts as one
      // to be retried.
      const bool morta =
          mortas && std::find(mortas->begin(), mortas->end(), res.eventoID) != mortas->end();
      metricas_->Contar(l.indice, morta ? Resultado::Morta : Resultado::Falhou);
      log->Warn(
          "webhook_falhou",
          {slog::String("destino", nome), slog::String("evento", res.eventoID),
           slog::Int("tentativa", res.tentativa), slog::Int("status", res.status.value_or(0)),
           slog::Int("dur_ms", res.latenciaMs), slog::Err(res.erro), slog::Bool("morta", morta),
           slog::Int("espera_ms", morta ? 0 : res.espera.count())});
    }
  }
}

}  // namespace webhooks
