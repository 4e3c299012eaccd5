#include "cmd/server/webhooks.hpp"

#include <unistd.h>

#include <string>

#include "lib/files/read_file.hpp"

std::shared_ptr<const webhooks::Configuracao> mustLoadWebhooks(std::string_view arquivo) {
  if (arquivo.empty()) return std::make_shared<const webhooks::Configuracao>();
  auto falhar = [](std::string_view motivo) {
    std::string linha = "WEBHOOKS_ARQUIVO: " + std::string(motivo) + "\n";
    (void)!write(STDERR_FILENO, linha.data(), linha.size());
    _exit(2);
  };
  auto texto = files::ReadFile(arquivo);
  if (!texto) falhar(texto.error().Message());
  auto cfg = webhooks::LerConfiguracao(*texto);
  if (!cfg) falhar(cfg.error().Message());
  return std::make_shared<const webhooks::Configuracao>(std::move(*cfg));
}
