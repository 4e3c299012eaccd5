// The server process: configuration, start-up in a fixed order, serving until SIGINT or
// SIGTERM, then a graceful shutdown bounded by 10 seconds.
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "cmd/server/config.hpp"
#include "cmd/server/metricas.hpp"
#include "cmd/server/routes.hpp"
#include "cmd/server/shutdown_signal.hpp"
#include "cmd/server/static_routes.hpp"
#include "cmd/server/webhooks.hpp"
#include "internal/db/migracao.hpp"
#include "internal/db/pool.hpp"
#include "internal/db/retencao.hpp"
#include "internal/db/schema.hpp"
#include "internal/db/store.hpp"
#include "internal/uzonps/layers/logging.hpp"
#include "internal/uzonps/painel/zona_painel.hpp"
#include "internal/uzonps/webhooks/dispatcher.hpp"
#include "internal/uzonps/webhooks/metricas.hpp"
#include "lib/dotenv/dotenv.hpp"
#include "lib/http/server.hpp"
#include "lib/slog/logger.hpp"

namespace {

// How often the tables start-up could not upgrade are tried again.
constexpr std::chrono::seconds kRetentarMigracao{30};

// A start-up or serving failure: one INFO line through the installed logger, then exit 1
// without running destructors, as other threads may still be running.
[[noreturn]] void fatal(std::string_view prefix, std::string_view err) {
  std::string msg(prefix);
  msg += err;
  slog::LogPlain(msg);
  _exit(1);
}

}  // namespace

int main() {
  auto logger = uzonps::LoggerPadrao();
  slog::SetDefault(logger);

  dotenv::Load(".env");
  config cfg = mustLoadConfig();
  // Read before entering DIRETORIO_BASE: a relative path is the starting folder's.
  auto webhooksCfg = mustLoadWebhooks(cfg.WebhooksArquivo);
  mustEnterDiretorioBase(cfg);

  ShutdownSignal shutdown;

  uzonps::SetZonaPainel(cfg.ZonaPainel, *uzonps::LoadZona(cfg.ZonaPainel));
  auto pool = db::NewPool(shutdown.Context(), cfg.DatabaseURL, cfg.PoolConexoes, cfg.ZonaPainel);
  if (!pool) fatal("db connect: ", pool.error().Message());
  if (auto err = db::EnsurePgcrypto(shutdown.Context(), **pool); !err) {
    fatal("ensure pgcrypto: ", err.error().Message());
  }
  if (auto err = db::EnsureOutbox(shutdown.Context(), **pool); !err) {
    fatal("ensure webhook outbox: ", err.error().Message());
  }
  // Before serving, so that no survey request changes a table or waits for its lock.
  auto pendentes = db::MigrarTabelas(shutdown.Context(), **pool, db::OpcoesMigracao{});
  if (!pendentes) fatal("migrate product tables: ", pendentes.error().Message());
  std::optional<db::MigracaoAdiada> migracaoAdiada;
  if (!pendentes->empty()) migracaoAdiada.emplace(*pool, std::move(*pendentes), kRetentarMigracao);

  db::Store store = db::NewStore(*pool, webhooksCfg->Filtros());
  if (auto err = store.EnsureSessoesPainel(shutdown.Context()); !err) {
    fatal("ensure panel sessions: ", err.error().Message());
  }
  std::vector<std::string> nomesDestinos;
  for (const auto& d : webhooksCfg->destinos) nomesDestinos.push_back(d.Nome());
  auto metricasWebhooks =
      std::make_shared<uzonps::WebhookMetricas>(std::move(nomesDestinos), store);
  std::optional<Metricas> metricas;
  if (!cfg.MetricsAddr.empty()) metricas = NewMetricas(*pool, metricasWebhooks);

  Dependencias deps{
      store, logger, cfg.SenhaPainel, cfg.SegredoPainel, NewVersaoWidget(), cfg.ProxiesConfiaveis};
  deps.webhooks = webhooksCfg;
  deps.tokensAPI = cfg.TokensAPI;
  if (metricas) deps.camadaMetricas = metrics::HttpRequests::Layer(metricas->requisicoes);
  http::Router router = NewRouter(deps);
  CheckWidgetFiles(*logger);
  if (metricas) metricas->requisicoes->Prepare(router.Patterns());

  http::Server server(http::ServerOptions{
      .addr = cfg.Addr,
      .handler = router.AsHandler(),
      .execution = [router](const http::Request& r) { return router.ExecutionOf(r); },
      .read_header_timeout = std::chrono::seconds(5),
      .error_log = [](std::string_view m) { slog::LogPlain(m); },
  });

  // Metrics have their own listener so that the public address never serves them.
  std::unique_ptr<http::Server> metricsServer;
  std::jthread metricsListener;
  if (metricas) {
    metricsServer = std::make_unique<http::Server>(http::ServerOptions{
        .addr = cfg.MetricsAddr,
        .handler = RoteadorMetricas(*metricas).AsHandler(),
        .read_header_timeout = std::chrono::seconds(5),
        .error_log = [](std::string_view m) { slog::LogPlain(m); },
    });
    metricsListener = std::jthread([&] {
      logger->Info("metricas_iniciadas", {slog::String("addr", cfg.MetricsAddr)});
      const errors::Error err = metricsServer->ListenAndServe();
      if (!err.Is(http::kErrServerClosed)) fatal("metrics listen: ", err.Message());
    });
  }

  uzonps::WebhookDispatcher despachante(webhooksCfg, store, metricasWebhooks);
  despachante.Start();

  std::jthread listener([&] {
    logger->Info("servidor_iniciado", {slog::String("addr", cfg.Addr)});
    const errors::Error err = server.ListenAndServe();
    if (!err.Is(http::kErrServerClosed)) fatal("listen: ", err.Message());
  });

  std::optional<db::Retencao> retencao;
  if (cfg.RetencaoDias > 0) {
    auto banco = pg::ParseConfig(cfg.DatabaseURL);
    if (!banco) fatal("parse DATABASE_URL: ", banco.error().Message());
    retencao.emplace(
        db::Retencao::Opcoes{.banco = std::move(*banco),
                             .dias = cfg.RetencaoDias,
                             .intervalo = std::chrono::seconds(cfg.RetencaoIntervalo)});
  }

  shutdown.Wait();
  retencao.reset();
  migracaoAdiada.reset();

  auto drained = server.Shutdown(ctx::Context().WithTimeout(std::chrono::seconds(10)));
  if (!drained) logger->Error("erro_no_shutdown", {slog::Err(drained.error().Message())});
  // Scrapes may go on while requests drain; a scrape is quick, so a second is plenty.
  if (metricsServer)
    (void)metricsServer->Shutdown(ctx::Context().WithTimeout(std::chrono::seconds(1)));
  // After the last answer was recorded; attempts in flight go again after their leases.
  despachante.Stop();
  logger->Info("servidor_finalizado");
  listener.join();
  if (metricsListener.joinable()) metricsListener.join();
  (*pool)->Close();
  return 0;
}
