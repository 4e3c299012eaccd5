/*
 * Assembles the whole public router at start-up: the layers first, then probes, static files, the
 * survey routes, the panel and the results API. Layers run in the order they are added, so the
 * position of each Use call matters. The stores in Dependencias are handed to the handlers of each
 * capability, and the finished panel routes are checked against the table of roles before the
 * router is returned.
 */
#include "cmd/server/routes.hpp"

#include <chrono>
#include <memory>

#include "cmd/server/leitura.hpp"
#include "cmd/server/readyz.hpp"
#include "cmd/server/static_routes.hpp"
#include "internal/uzonps/acompanhamento/api.hpp"
#include "internal/uzonps/acompanhamento/painel.hpp"
#include "internal/uzonps/auditoria/api.hpp"
#include "internal/uzonps/auditoria/painel.hpp"
#include "internal/uzonps/dadospessoais/api.hpp"
#include "internal/uzonps/dadospessoais/painel.hpp"
#include "internal/uzonps/layers/logging.hpp"
#include "internal/uzonps/layers/middleware.hpp"
#include "internal/uzonps/painel/painel_handlers.hpp"
#include "internal/uzonps/painel/papeis_rotas.hpp"
#include "internal/uzonps/pesquisa/handlers.hpp"
#include "internal/uzonps/produtos/api.hpp"
#include "internal/uzonps/produtos/painel.hpp"
#include "internal/uzonps/readme/readme_page.hpp"
#include "internal/uzonps/resultados/handlers.hpp"
#include "internal/uzonps/webhooks/painel_webhooks.hpp"
#include "lib/http/compress.hpp"
#include "lib/http/real_ip.hpp"
#include "lib/http/recoverer.hpp"
#include "lib/http/request_id.hpp"
#include "lib/http/timeout.hpp"
#include "lib/slog/exit_line.hpp"

http::Router NewRouter(const Dependencias& d) {
  http::Router r;
  // The first layer added is the outermost. The real-ip layer comes before the metrics and logging
  // layers, so it has already run when they see a request.
  r.Use(http::RequestID());
  r.Use(http::RealIP(d.proxiesConfiaveis));
  // The layer is empty when metrics are off, and an empty one must not enter the chain. It sits
  // outside Recoverer so that a fault is counted as the answer Recoverer makes of it.
  if (d.camadaMetricas) r.Use(d.camadaMetricas);
  r.Use(http::Recoverer());
  r.Use(uzonps::MiddlewareLogRequisicao(d.logger, {"/readyz"}));
  r.Use(http::Timeout(std::chrono::seconds(15)));
  r.Use(http::Compress(5));
  // The results API is for servers, not browsers: no cross-origin headers there.
  r.Use(uzonps::CORSExcetoMiddleware("/api/v1"));
  r.Use(uzonps::MaxBodyBytesMiddleware(kLimiteCorpo));
  r.Use(LeituraMiddleware());

  // Routes that only compute or read local files run on the I/O thread (kInline); every
  // other route runs on a worker.
  // Health checkers also probe with HEAD: the same answer, without its body.
  http::Handler healthz = [](http::ResponseWriter& w, http::Request&) { w.WriteHeader(200); };
  r.Get("/healthz", healthz, http::Execution::kInline);
  r.Handle("HEAD", "/healthz", healthz, http::Execution::kInline);
  http::Handler readyz = ReadyzHandler(d.pesquisa, d.logger, d.parando);
  // Not kInline, unlike /healthz: the check waits on the database and would hold up the I/O
  // thread.
  r.Get("/readyz", readyz);
  r.Handle("HEAD", "/readyz", readyz);

  // The handler captures the page by value, and so keeps it alive after this function returns.
  auto readme = uzonps::NewReadmePage("README.md");
  r.Get(
      "/", [readme](http::ResponseWriter& w, http::Request& req) { readme->ServeHTTP(w, req); },
      http::Execution::kInline);

  RegistrarRotasEstaticas(r, d.versaoWidget);

  // One Handlers object serves the three survey routes; each lambda holds a share of it, since the
  // routes outlive this function.
  auto h = std::make_shared<uzonps::Handlers>(uzonps::NewHandlers(d.pesquisa));
  r.Route("/api/u-zo.nps", [&](http::Router& api) {
    api.Post("/pedido",
             [h](http::ResponseWriter& w, http::Request& req) { h->PostPedido(w, req); });
    api.Patch("/{produto}/{id}",
              [h](http::ResponseWriter& w, http::Request& req) { h->PatchResposta(w, req); });
  });
  r.Route("/u-zo.nps", [&](http::Router& form) {
    form.Get("/{produto}/{id}/form",
             [h](http::ResponseWriter& w, http::Request& req) { h->GetForm(w, req); });
  });

  // The braces fill the stores in the order that the panel's own aggregate declares them, so a
  // store added there has to be added here in the same place.
  auto painel = std::make_shared<uzonps::PainelHandlers>(uzonps::NewPainelHandlers(
      {d.painel, d.analise, d.comentarios, d.auditoria, d.inquilinos}, d.senhaPainel,
      d.segredoPainel, {.diasSemAcompanhamento = d.acompanhamentoDias}, d.oidc));
  // The capabilities' pages and routes join the panel's and the API's guarded routers here, so
  // that no capability includes another.
  r.Mount("/painel", painel->Router([&](http::Router& guardado) {
    uzonps::RegisterWebhookPages(guardado, d.webhooks, d.entregas);
    uzonps::RegisterDadosPessoaisPages(guardado, d.dadosPessoais, d.auditoria);
    uzonps::RegisterAuditoriaPages(guardado, d.auditoria);
    uzonps::RegisterAcompanhamentoPages(guardado, d.acompanhamento, d.auditoria);
    uzonps::RegisterProdutosPages(guardado, d.produtos);
  }));

  // A panel route without a line in the table of roles would be refused to everyone.
  if (auto sem = uzonps::RotasSemPapel(r); !sem.empty()) {
    std::string msg = "rotas do painel sem papel:";
    for (const std::string& rota : sem) msg += " " + rota;
    slog::ExitWithLine(msg + "\n", 2);
  }

  uzonps::ApiHandlers api(d.resultados, d.tokensAPI, "web/api/openapi.json");
  // The callback receives the API's guarded router, so routes added in it stand behind the same
  // guard as the API's own.
  r.Mount("/api/v1", api.Router([&](http::Router& guardado) {
    uzonps::RegisterDadosPessoaisAPI(guardado, d.dadosPessoais, d.auditoria);
    uzonps::RegisterAuditoriaAPI(guardado, d.auditoria);
    uzonps::RegisterAcompanhamentoAPI(guardado, d.acompanhamento, d.auditoria);
    uzonps::RegisterProdutosAPI(guardado, d.produtos);
  }));
  return r;
}
