/*
 * Loads the webhook destinations once at start-up and returns them as a shared immutable
 * configuration, ending the process if the file is unusable.
 */
#include "cmd/server/webhooks.hpp"

#include <unistd.h>

#include <string>

#include "lib/files/read_file.hpp"
#include "lib/slog/exit_line.hpp"

std::shared_ptr<const uzonps::WebhookConfig> mustLoadWebhooks(std::string_view arquivo,
                                                              std::string urlPainel) {
  if (arquivo.empty()) {
    // Without a file the panel's address is still set; only the destinations are missing.
    uzonps::WebhookConfig vazia;
    vazia.urlPainel = std::move(urlPainel);
    return std::make_shared<const uzonps::WebhookConfig>(std::move(vazia));
  }
  // Must not return: the lines after each call dereference the result that was just found to hold
  // an error.
  auto falhar = [](std::string_view motivo) {
    slog::ExitWithLine("WEBHOOKS_ARQUIVO: " + std::string(motivo) + "\n", 2);
  };
  auto texto = files::ReadFile(arquivo);
  if (!texto) falhar(texto.error().Message());
  auto cfg = uzonps::ParseWebhookConfig(*texto);
  if (!cfg) falhar(cfg.error().Message());
  cfg->urlPainel = std::move(urlPainel);
  return std::make_shared<const uzonps::WebhookConfig>(std::move(*cfg));
}
