#pragma once
// The route table: the chain of layers every request passes, then every route.
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "internal/db/acompanhamento_store.hpp"
#include "internal/db/analise_store.hpp"
#include "internal/db/auditoria_store.hpp"
#include "internal/db/comentarios_store.hpp"
#include "internal/db/config_produto_store.hpp"
#include "internal/db/dados_pessoais_store.hpp"
#include "internal/db/inquilinos_store.hpp"
#include "internal/db/painel_store.hpp"
#include "internal/db/pesquisa_store.hpp"
#include "internal/db/resultados_store.hpp"
#include "internal/db/webhook_store.hpp"
#include "internal/uzonps/painel/oidc.hpp"
#include "internal/uzonps/resultados/tokens.hpp"
#include "internal/uzonps/webhooks/config.hpp"
#include "lib/http/ip_networks.hpp"
#include "lib/http/router.hpp"
#include "lib/slog/logger.hpp"

struct Dependencias {
  // Each capability's store, all over the process's one pool.
  db::PesquisaStore pesquisa;
  db::PainelStore painel;
  db::AnaliseStore analise;
  db::ComentariosStore comentarios;
  db::InquilinosStore inquilinos;
  db::ResultadosStore resultados;
  db::WebhookStore entregas;
  db::DadosPessoaisStore dadosPessoais;
  db::AuditoriaStore auditoria;
  db::AcompanhamentoStore acompanhamento;
  db::ConfigProdutoStore produtos;
  std::shared_ptr<slog::Logger> logger;
  std::string senhaPainel;
  std::string segredoPainel;
  std::string versaoWidget;
  // The peers whose forwarding headers the real-ip layer believes.
  http::IPNetworks proxiesConfiaveis = http::IPNetworks::Loopback();
  // With METRICS_ADDR: the layer that counts every request, just inside the real-ip layer so
  // that it sees the answers of every layer below, faults included.
  http::Middleware camadaMetricas = nullptr;
  // The webhook destinations (none without WEBHOOKS_ARQUIVO).
  std::shared_ptr<const uzonps::WebhookConfig> webhooks =
      std::make_shared<const uzonps::WebhookConfig>();
  uzonps::TokensAPI tokensAPI{};
  // ACOMPANHAMENTO_DIAS: when a detractor nobody followed up counts as late on /painel.
  std::int64_t acompanhamentoDias = 3;
  // Raised once the instance stops: readiness then answers 503.
  std::shared_ptr<const std::atomic<bool>> parando = std::make_shared<std::atomic<bool>>(false);
  // The OpenID provider of the panel's single sign-on, if any.
  std::optional<uzonps::ConfigOIDC> oidc{};
};

// What the body-limit layer lets a handler read of a request body. The server is told it
// too, so that a body declared longer is answered at once rather than awaited.
inline constexpr std::size_t kLimiteCorpo = 65536;

// Builds the router. Ends the process with status 2 when the form templates cannot be loaded,
// or when a panel route has no line in the table of roles (papeis_rotas.hpp).
http::Router NewRouter(const Dependencias& d);
