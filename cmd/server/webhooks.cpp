#include "cmd/server/webhooks.hpp"

#include <unistd.h>

#include <string>

#include "lib/files/read_file.hpp"
#include "lib/slog/exit_line.hpp"

std::shared_ptr<const uzonps::WebhookConfig> mustLoadWebhooks(std::string_view arquivo) {
  if (arquivo.empty()) return std::make_shared<const uzonps::WebhookConfig>();
  auto falhar = [](std::string_view motivo) {
    slog::ExitWithLine("WEBHOOKS_ARQUIVO: " + std::string(motivo) + "\n", 2);
  };
  auto texto = files::ReadFile(arquivo);
  if (!texto) falhar(texto.error().Message());
  auto cfg = uzonps::ParseWebhookConfig(*texto);
  if (!cfg) falhar(cfg.error().Message());
  return std::make_shared<const uzonps::WebhookConfig>(std::move(*cfg));
}
