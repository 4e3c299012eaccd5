/*
 * Builds the process configuration from environment variables and stops the process when a value
 * cannot be used. mustLoadConfig copies the plain strings first, then checks them, fills in
 * defaults and hands the proxy list and pool size to their parsers. Each refusal goes through
 * recusar, which never returns, so the code after a check may rely on it having passed.
 * mustEnterDiretorioBase then works on the finished config.
 */
#include "cmd/server/config.hpp"

#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "internal/uzonps/painel/sessao_painel.hpp"

namespace {

// An unset variable and an empty one both come back as "", so the checks below cannot tell them
// apart.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

[[noreturn]] void recusar(std::string_view linha) {
  (void)!write(STDERR_FILENO, linha.data(), linha.size());
  // _exit runs no destructors or exit handlers; the message is already out, because write does not
  // buffer.
  _exit(2);
}

std::size_t CountDistinctBytes(std::string_view s) {
  std::bitset<256> vistos;
  // The loop variable must be unsigned: where char is signed, a byte above 0x7F would become a
  // huge index and set would throw. "abab" counts as 2.
  for (unsigned char c : s) vistos.set(c);
  return vistos.count();
}

void CheckSegredo(std::string_view segredo) {
  if (segredo.empty()) return;
  if (segredo.size() < uzonps::SessaoAssinada::kTamanhoMinimoSegredo) {
    recusar("SEGREDO_PAINEL too short: it needs at least 32 bytes\n");
  }
  if (segredo == kSegredoDeExemplo) {
    recusar(
        "SEGREDO_PAINEL is the README's example, which anyone can read: "
        "make one with openssl rand -hex 32\n");
  }
  // Length alone proves little: 64 times "a" passes the size check but counts 1, below 8, and is
  // refused.
  if (CountDistinctBytes(segredo) < kVariedadeMinimaSegredo) {
    recusar(
        "SEGREDO_PAINEL has too little variety to be random (fewer than 8 different "
        "characters): make one with openssl rand -hex 32\n");
  }
}

int ParsePoolConexoes(std::string_view texto) {
  if (texto.empty()) return 10;
  int n = 0;
  auto [fim, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
  // from_chars stops at the first character that is no digit, so "10x" parses as 10 and only the
  // end check refuses it. "+5", " 5" and values too large for int set ec, and "0" fails n < 1.
  if (ec != std::errc() || fim != texto.data() + texto.size() || n < 1) {
    recusar("POOL_CONEXOES must be a positive integer\n");
  }
  return n;
}

http::IPNetworks ParseProxiesConfiaveis(std::string_view texto) {
  // Text made only of separators, such as " , ", counts as unset.
  if (texto.find_first_not_of(", \t") == std::string_view::npos) {
    return http::IPNetworks::Loopback();
  }
  auto redes = http::IPNetworks::Parse(texto);
  if (!redes) recusar("PROXIES_CONFIAVEIS: " + redes.error().Message() + "\n");
  return *std::move(redes);
}

}  // namespace

config mustLoadConfig() {
  config c{.Addr = env("ADDR"),
           .DatabaseURL = env("DATABASE_URL"),
           .SenhaPainel = env("SENHA_PAINEL"),
           .SegredoPainel = env("SEGREDO_PAINEL"),
           .MetricsAddr = env("METRICS_ADDR"),
           .DiretorioBase = env("DIRETORIO_BASE")};
  if (c.DatabaseURL.empty()) recusar("missing DATABASE_URL\n");
  CheckSegredo(c.SegredoPainel);
  if (c.Addr.empty()) c.Addr = ":8080";
  // Compared after the default is filled in, so METRICS_ADDR=":8080" with ADDR unset is refused
  // too.
  if (!c.MetricsAddr.empty() && c.MetricsAddr == c.Addr) {
    recusar("METRICS_ADDR must differ from ADDR: the public address never serves metrics\n");
  }
  c.ProxiesConfiaveis = ParseProxiesConfiaveis(env("PROXIES_CONFIAVEIS"));
  c.PoolConexoes = ParsePoolConexoes(env("POOL_CONEXOES"));
  return c;
}

void mustEnterDiretorioBase(const config& c) {
  if (c.DiretorioBase.empty() || chdir(c.DiretorioBase.c_str()) == 0) return;
  recusar("DIRETORIO_BASE: cannot enter " + c.DiretorioBase + ": " + std::strerror(errno) + "\n");
}
