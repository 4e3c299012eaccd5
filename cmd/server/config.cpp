#include "cmd/server/config.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "internal/uzonps/painel/sessao_painel.hpp"

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

[[noreturn]] void recusar(const std::string& linha) {
  (void)!write(STDERR_FILENO, linha.data(), linha.size());
  _exit(2);
}

// An unset setting leaves `out` as it is; a set one must be digits from `min` to `max`.
bool inteiro(const std::string& v, std::int64_t min, std::int64_t max, std::int64_t& out) {
  if (v.empty()) return true;
  std::int64_t n = 0;
  auto [fim, erro] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (erro != std::errc() || fim != v.data() + v.size() || v.front() == '-' || n < min || n > max) {
    return false;
  }
  out = n;
  return true;
}

}  // namespace

config mustLoadConfig() {
  config c{env("ADDR"),
           env("DATABASE_URL"),
           env("SENHA_PAINEL"),
           env("SEGREDO_PAINEL"),
           env("METRICS_ADDR"),
           {},
           0,
           600};
  if (c.DatabaseURL.empty()) recusar("missing DATABASE_URL\n");
  if (!c.SegredoPainel.empty() &&
      c.SegredoPainel.size() < uzonps::SessaoAssinada::kTamanhoMinimoSegredo) {
    recusar("SEGREDO_PAINEL too short: it needs at least 32 bytes\n");
  }
  if (c.Addr.empty()) c.Addr = ":8080";
  if (!c.MetricsAddr.empty() && c.MetricsAddr == c.Addr) {
    recusar("METRICS_ADDR must differ from ADDR: the public address never serves metrics\n");
  }
  auto tokens = uzonps::TokensAPI::Ler(env("API_TOKENS"));
  if (!tokens) recusar("API_TOKENS invalid: " + tokens.error() + "\n");
  c.TokensAPI = std::move(*tokens);
  if (!inteiro(env("RETENCAO_DIAS"), 1, 36500, c.RetencaoDias)) {
    recusar("RETENCAO_DIAS must be a whole number of days from 1 to 36500\n");
  }
  if (!inteiro(env("RETENCAO_INTERVALO"), 1, 86400, c.RetencaoIntervalo)) {
    recusar("RETENCAO_INTERVALO must be a whole number of seconds from 1 to 86400\n");
  }
  return c;
}
