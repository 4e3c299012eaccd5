#include "cmd/server/config.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "internal/uzonps/painel/sessao_painel.hpp"

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

[[noreturn]] void recusar(std::string_view linha) {
  (void)!write(STDERR_FILENO, linha.data(), linha.size());
  _exit(2);
}

}  // namespace

config mustLoadConfig() {
  config c{env("ADDR"), env("DATABASE_URL"), env("SENHA_PAINEL"), env("SEGREDO_PAINEL"),
           env("METRICS_ADDR")};
  if (c.DatabaseURL.empty()) recusar("missing DATABASE_URL\n");
  if (!c.SegredoPainel.empty() &&
      c.SegredoPainel.size() < uzonps::SessaoAssinada::kTamanhoMinimoSegredo) {
    recusar("SEGREDO_PAINEL too short: it needs at least 32 bytes\n");
  }
  if (c.Addr.empty()) c.Addr = ":8080";
  if (!c.MetricsAddr.empty() && c.MetricsAddr == c.Addr) {
    recusar("METRICS_ADDR must differ from ADDR: the public address never serves metrics\n");
  }
  return c;
}
