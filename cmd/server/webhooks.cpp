/*
 * Loads the webhook destinations in two steps, reading the file and then parsing its text, and
 * ends the process if either fails.
 */
#include "cmd/server/webhooks.hpp"

#include <unistd.h>

#include <string>

#include "lib/files/read_file.hpp"

std::shared_ptr<const uzonps::WebhookConfig> mustLoadWebhooks(std::string_view arquivo) {
  if (arquivo.empty()) return std::make_shared<const uzonps::WebhookConfig>();
  // Never returns, so the dereferences below are reached only with a value present.
  auto falhar = [](std::string_view motivo) {
    std::string linha = "WEBHOOKS_ARQUIVO: " + std::string(motivo) + "\n";
    (void)!write(STDERR_FILENO, linha.data(), linha.size());
    _exit(2);
  };
  auto texto = files::ReadFile(arquivo);
  if (!texto) falhar(texto.error().Message());
  auto cfg = uzonps::ParseWebhookConfig(*texto);
  if (!cfg) falhar(cfg.error().Message());
  return std::make_shared<const uzonps::WebhookConfig>(std::move(*cfg));
}
