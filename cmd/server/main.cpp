// The server process: configuration, start-up in a fixed order, serving until SIGINT or
// SIGTERM, then a graceful shutdown bounded by 10 seconds (a drain, when set, included).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "cmd/server/config.hpp"
#include "cmd/server/conta_cli.hpp"
#include "cmd/server/leitura.hpp"
#include "cmd/server/metricas.hpp"
#include "cmd/server/recusas.hpp"
#include "cmd/server/routes.hpp"
#include "cmd/server/shutdown_signal.hpp"
#include "cmd/server/sockets_systemd.hpp"
#include "cmd/server/static_routes.hpp"
#include "cmd/server/webhooks.hpp"
#include "internal/contratos/zona.hpp"
#include "internal/db/migracao.hpp"
#include "internal/db/pesquisa_store.hpp"
#include "internal/db/pool.hpp"
#include "internal/db/retencao.hpp"
#include "internal/db/schema.hpp"
#include "internal/uzonps/handlerkit/pages.hpp"
#include "internal/uzonps/layers/logging.hpp"
#include "internal/uzonps/webhooks/dispatcher.hpp"
#include "internal/uzonps/webhooks/metricas.hpp"
#include "lib/dotenv/dotenv.hpp"
#include "lib/http/server.hpp"
#include "lib/slog/exit_line.hpp"
#include "lib/slog/logger.hpp"

namespace {

// How often the tables start-up could not upgrade are tried again.
constexpr std::chrono::seconds kRetentarMigracao{30};

// A start-up or serving failure: one INFO line through the installed logger (filed by the
// journal as an error), then an exit without running destructors, as other threads may
// still be running. Status 1 says a restart may mend it; 2 that only a change of settings
// or rights will.
[[noreturn]] void fatal(std::string_view prefix, std::string_view err, int status = 1) {
  std::string msg(prefix);
  msg += err;
  slog::LogFailure(msg);
  _exit(status);
}

// A start-up statement that failed. What the database refuses for good to the role of
// DATABASE_URL (no right to create the extension or the tables, no such extension on the
// server) ends with status 2; a failure that may pass (the server down or restarting), 1.
[[noreturn]] void fatalBanco(std::string_view prefix, const pg::Error& err) {
  const std::string& state = err.SQLState();
  if (state == "42501" || state == "0A000" || state == "58P01") {
    fatal(prefix,
          err.Message() + " (a right the role of DATABASE_URL lacks, or a missing extension)", 2);
  }
  fatal(prefix, err.Message());
}

// Listens now, so that the line saying so comes only once it is true: on the socket
// systemd passed (fd), or else on addr.
void mustListen(http::Server& server, std::string_view prefix, std::string_view evento,
                std::string_view addr, int fd, slog::Logger& logger) {
  const std::string passed = fd >= 0 ? AddressOf(fd) : "";
  if (auto ok = server.Listen(); !ok) fatal(prefix, ok.error().Message());
  if (fd < 0) return logger.Info(evento, {slog::String("addr", addr)});
  logger.Info(evento, {slog::String("addr", passed), slog::String("socket", "systemd")});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "conta") return RunConta(argc, argv);
  auto logger = uzonps::LoggerPadrao();
  slog::SetDefault(logger);

  dotenv::Load(".env");
  config cfg = mustLoadConfig();
  // Read before entering DIRETORIO_BASE: a relative path is the starting folder's.
  auto webhooksCfg = mustLoadWebhooks(cfg.WebhooksArquivo, cfg.URLPainel);
  mustEnterDiretorioBase(cfg);

  auto sockets = TakeSocketsSystemd();
  if (!sockets) slog::ExitWithLine(sockets.error() + "\n", 2);

  ShutdownSignal shutdown;

  contratos::SetZona(cfg.ZonaPainel);  // a name mustLoadConfig has loaded
  auto pool =
      db::NewPool(shutdown.Context(), cfg.DatabaseURL, cfg.PoolConexoes, contratos::NomeZona());
  if (!pool) fatal("db connect: ", pool.error().Message());
  if (auto err = db::EnsurePgcrypto(shutdown.Context(), **pool); !err) {
    fatalBanco("ensure pgcrypto: ", err.error());
  }
  if (auto err = db::EnsureOutbox(shutdown.Context(), **pool); !err) {
    fatalBanco("ensure webhook outbox: ", err.error());
  }
  const db::ConfigProdutoStore produtos(*pool);
  if (auto err = produtos.EnsureConfigProdutos(shutdown.Context()); !err) {
    fatalBanco("ensure product settings: ", err.error());
  }
  auto formas = db::EnsureConfiguracaoBusca(shutdown.Context(), **pool);
  if (!formas) fatalBanco("ensure comment search: ", formas.error());
  if (!*formas) {
    logger->Warn("busca_sem_dicionario",
                 {slog::String("arquivo", "tsearch_data/uzonps_formas_pt.syn"),
                  slog::String("efeito", "formas como lento e lentidao contam separadas")});
  }
  // Before serving, so that no survey request changes a table or waits for its lock.
  auto pendentes = db::MigrarTabelas(shutdown.Context(), **pool, db::OpcoesMigracao{});
  if (!pendentes) fatalBanco("migrate product tables: ", pendentes.error());
  std::optional<db::MigracaoAdiada> migracaoAdiada;
  if (!pendentes->empty()) migracaoAdiada.emplace(*pool, std::move(*pendentes), kRetentarMigracao);

  db::PesquisaStore pesquisa(*pool, webhooksCfg->Filtros());
  const Recusas recusas = StartRecusas(shutdown.Context(), cfg, *logger);
  pesquisa.UseRecusas(recusas.memoria);
  // The heavy reads' stores read on the standby while it serves; what they write, and every
  // other store, stays on the primary.
  const auto leitura = StartLeitura(cfg, *pool);
  const db::PainelStore painel(*pool, leitura);
  if (leitura) uzonps::SetFonteAtrasoLeitura(&db::RegistroLeitura::DestaThread);
  const db::WebhookStore entregas(*pool);
  if (auto err = painel.EnsureSessoesPainel(shutdown.Context()); !err) {
    fatalBanco("ensure panel sessions: ", err.error());
  }
  const db::AuditoriaStore auditoria(*pool);
  if (auto err = auditoria.EnsureAuditoria(shutdown.Context()); !err) {
    fatalBanco("ensure audit trail: ", err.error());
  }
  std::vector<std::string> nomesDestinos;
  for (const auto& d : webhooksCfg->destinos) nomesDestinos.push_back(d.Nome());
  auto metricasWebhooks =
      std::make_shared<uzonps::WebhookMetricas>(std::move(nomesDestinos), entregas);
  std::optional<Metricas> metricas;
  if (!cfg.MetricsAddr.empty()) {
    metricas = NewMetricas(*pool, metricasWebhooks);
    metricas->exposicao->Add(ColetorRecusas(recusas));
    if (leitura) metricas->exposicao->Add(ColetorLeitura(leitura));
  }

  Dependencias deps{pesquisa,
                    painel,
                    db::AnaliseStore(*pool, leitura),
                    db::ComentariosStore(*pool, leitura),
                    db::InquilinosStore(*pool, leitura),
                    db::ResultadosStore(*pool, leitura),
                    entregas,
                    db::DadosPessoaisStore(*pool),
                    auditoria,
                    db::AcompanhamentoStore(*pool, webhooksCfg->Filtros()),
                    produtos,
                    logger,
                    cfg.SenhaPainel,
                    cfg.SegredoPainel,
                    NewVersaoWidget(),
                    cfg.ProxiesConfiaveis};
  auto parando = std::make_shared<std::atomic<bool>>(false);
  deps.parando = parando;
  deps.webhooks = webhooksCfg;
  deps.tokensAPI = cfg.TokensAPI;
  deps.acompanhamentoDias = cfg.AcompanhamentoDias;
  deps.oidc = cfg.OIDC;
  if (metricas) deps.camadaMetricas = metricas->requisicoes->Layer();
  http::Router router = NewRouter(deps);
  CheckWidgetFiles(*logger);
  if (metricas) metricas->requisicoes->Prepare(router);

  http::Server server(http::ServerOptions{
      .addr = cfg.Addr,
      .handler = router.AsHandler(),
      .execution = [router](const http::Request& r) { return router.ExecutionOf(r); },
      .read_header_timeout = std::chrono::seconds(5),
      .maxBodyBytes = kLimiteCorpo,
      .error_log = [](std::string_view m) { slog::LogPlain(m); },
      .listenFd = sockets->http,
      .reusePort = true,
      .pollBeforeSleep = std::chrono::microseconds(cfg.EsperaAtivaMicrossegundos),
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
        .listenFd = sockets->metricas,
        .reusePort = true,
    });
    mustListen(*metricsServer, "metrics listen: ", "metricas_iniciadas", cfg.MetricsAddr,
               sockets->metricas, *logger);
    metricsListener = std::jthread([&] {
      const errors::Error err = metricsServer->Serve();
      if (!err.Is(http::kErrServerClosed)) fatal("metrics listen: ", err.Message());
    });
  } else if (sockets->metricas >= 0) {
    ::close(sockets->metricas);
  }

  uzonps::WebhookDispatcher despachante(webhooksCfg, entregas, metricasWebhooks);
  despachante.Start();

  mustListen(server, "listen: ", "servidor_iniciado", cfg.Addr, sockets->http, *logger);
  std::jthread listener([&] {
    const errors::Error err = server.Serve();
    if (!err.Is(http::kErrServerClosed)) fatal("listen: ", err.Message());
  });

  std::optional<db::Retencao> retencao;
  if (cfg.RetencaoDias > 0 || cfg.RetencaoAuditoriaDias > 0) {
    auto banco = pg::ParseConfig(cfg.DatabaseURL);
    if (!banco) fatal("parse DATABASE_URL: ", banco.error().Message());
    retencao.emplace(
        db::Retencao::Opcoes{.banco = std::move(*banco),
                             .dias = cfg.RetencaoDias,
                             .diasAuditoria = cfg.RetencaoAuditoriaDias,
                             .intervalo = std::chrono::seconds(cfg.RetencaoIntervalo)});
  }

  shutdown.Wait();
  // The shutdown's 10 seconds start now; a drain spends the first of them still serving.
  const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  if (cfg.DrenagemSegundos > 0) {
    parando->store(true);
    server.Drain();
    logger->Info("drenagem_iniciada", {slog::Int("segundos", cfg.DrenagemSegundos)});
    std::this_thread::sleep_for(std::chrono::seconds(cfg.DrenagemSegundos));
  }
  retencao.reset();
  migracaoAdiada.reset();

  auto drained = server.Shutdown(ctx::Context().WithDeadline(prazo));
  if (!drained) logger->Error("erro_no_shutdown", {slog::Err(drained.error().Message())});
  // Scrapes may go on while requests drain; a scrape is quick, so a second is plenty.
  if (metricsServer)
    (void)metricsServer->Shutdown(ctx::Context().WithTimeout(std::chrono::seconds(2)));
  // After the last answer was recorded; attempts in flight go again after their leases.
  despachante.Stop();
  logger->Info("servidor_finalizado");
  listener.join();
  if (metricsListener.joinable()) metricsListener.join();
  (*pool)->Close();
  return 0;
}
