#pragma once
// The webhook destinations and the retry schedule, read once at start-up from the JSON file
// named by WEBHOOKS_ARQUIVO (the README gives the format). Immutable once read, and shared by
// every thread. The secrets are kept here and used only to sign; nothing prints them.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "internal/db/webhook_store.hpp"
#include "lib/errors/error.hpp"

namespace uzonps {

enum class WebhookFormato {
  Evento,  // the documented JSON event
  Chat,    // {"text": ...}, as chat tools' incoming webhooks accept it
};

struct WebhookDestino {
  db::FiltroDestino filtro;  // filtro.nome is the destination's name
  std::string url;
  std::string segredo;
  WebhookFormato formato = WebhookFormato::Evento;
  std::chrono::milliseconds tempoLimite{10'000};  // per attempt, connecting included
  int concorrencia = 4;                           // attempts in flight at once

  const std::string& Nome() const { return filtro.nome; }
};

struct WebhookConfig {
  std::vector<WebhookDestino> destinos;
  // The wait after the n-th failed attempt is min(inicial * 2^(n-1), maxima), of which a
  // random part up to half is taken off; a delivery whose event is `desistirApos` old dies
  // at its next failure.
  std::chrono::milliseconds esperaInicial{5'000};
  std::chrono::milliseconds esperaMaxima{3'600'000};
  std::chrono::seconds desistirApos{86'400};
  // The panel's public address (URL_PAINEL, not part of the file), for the bodies' links to
  // an answer's page; empty leaves them out.
  std::string urlPainel;

  std::vector<db::FiltroDestino> Filtros() const;
};

// Parses the file's text. Every error names the key at fault, as in
// "destinos[1].url: http is allowed only for a loopback address with \"http_loopback\": true",
// and never quotes a secret.
std::expected<WebhookConfig, errors::Error> ParseWebhookConfig(std::string_view texto);

// The URL as the panel and the log may show it: scheme, host and port, with the user name,
// password, path, query and fragment (where chat tools keep their tokens) left out.
std::string VisibleURL(std::string_view url);

}  // namespace uzonps
