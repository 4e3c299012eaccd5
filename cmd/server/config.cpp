/*
 * Turns the process environment into one checked config value, or ends the process with status 2
 * at the first setting that cannot work. mustLoadConfig copies the raw strings, then takes them in
 * turn through the helpers, which either end the process through recusar or return false to a
 * caller that does. The environment is read during that one call, so main and RunConta load .env
 * before it. mustEnterDiretorioBase is a separate, later step because it changes the working
 * directory.
 */
#include "cmd/server/config.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "internal/contratos/zona.hpp"
#include "internal/db/pool.hpp"
#include "internal/uzonps/handlerkit/ator.hpp"
#include "internal/uzonps/painel/sessao_painel.hpp"
#include "lib/http/listen_address.hpp"
#include "lib/pg/config.hpp"
#include "lib/slog/exit_line.hpp"

namespace {

// Unset and set-but-empty come out alike, so exporting ADDR as an empty string gives the default
// just as leaving it out does.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Being noreturn, it lets the code after a check rely on that check, as ParseProxiesConfiaveis
// does when it dereferences redes.
[[noreturn]] void recusar(const std::string& linha) { slog::ExitWithLine(linha, 2); }

// An unset setting leaves `out` as it is; a set one must be digits from `min` to `max`.
bool ParseInteiro(const std::string& v, std::int64_t min, std::int64_t max, std::int64_t& out) {
  if (v.empty()) return true;
  std::int64_t n = 0;
  auto [fim, erro] = std::from_chars(v.data(), v.data() + v.size(), n);
  // from_chars stops at the first byte that is no digit: "30d" gives 30 with fim on the "d", which
  // the end test refuses. A number too big for 64 bits comes back as an error. The '-' test
  // catches "-0", which would pass as 0 where min is 0.
  if (erro != std::errc() || fim != v.data() + v.size() || v.front() == '-' || n < min || n > max) {
    return false;
  }
  out = n;
  return true;
}

std::size_t CountDistinctBytes(std::string_view s) {
  std::bitset<256> vistos;
  // The loop variable is unsigned so that bytes from 128 up keep their own positions; a negative
  // char would turn into a huge index, on which set throws.
  for (unsigned char c : s) vistos.set(c);
  return vistos.count();
}

void CheckSegredo(std::string_view segredo) {
  if (segredo.empty()) return;
  if (segredo.size() < uzonps::SessoesPainel::kTamanhoMinimoSegredo) {
    recusar("SEGREDO_PAINEL too short: it needs at least 32 bytes\n");
  }
  // The example needs a test of its own: with 46 bytes, 22 of them different, it passes both the
  // length and the variety checks.
  if (segredo == kSegredoDeExemplo) {
    recusar(
        "SEGREDO_PAINEL is the README's example, which anyone can read: "
        "make one with openssl rand -hex 32\n");
  }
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
  if (ec != std::errc() || fim != texto.data() + texto.size() || n < 1) {
    recusar("POOL_CONEXOES must be a positive integer\n");
  }
  return n;
}

http::IPNetworks ParseProxiesConfiaveis(std::string_view texto) {
  // A value of nothing but separators, such as " , ", counts as unset and gives loopback instead
  // of going to Parse.
  if (texto.find_first_not_of(", \t") == std::string_view::npos) {
    return http::IPNetworks::Loopback();
  }
  auto redes = http::IPNetworks::Parse(texto);
  if (!redes) recusar("PROXIES_CONFIAVEIS: " + redes.error().Message() + "\n");
  return *std::move(redes);
}

// A port of its own for each listener: two addresses with one port overlap when either
// is every interface or both name the same host.
bool SameListener(const http::ListenAddress& a, const http::ListenAddress& b) {
  // Port 0 asks the system for a free port, so two such listeners do not collide. With 8080 on
  // both, an empty host overlaps "localhost", as it takes every interface.
  if (a.port != b.port || a.port == 0) return false;
  auto all = [](const std::string& h) { return h.empty() || h == "0.0.0.0" || h == "::"; };
  return all(a.host) || all(b.host) || a.host == b.host;
}

http::ListenAddress CheckListenAddress(const char* setting, const std::string& addr) {
  auto parsed = http::ParseListenAddress(addr);
  if (!parsed) recusar(std::string(setting) + " invalid: " + parsed.error().Message() + "\n");
  if (!parsed->portGiven) {
    recusar(std::string(setting) + " invalid: address " + addr +
            ": missing port (use port 0 for any free port)\n");
  }
  return *parsed;
}

// URL_PAINEL as the links use it (trailing "/" taken off), or the process ends.
std::string CheckURLPainel(std::string v) {
  if (v.empty()) return v;
  const std::size_t inicio = v.starts_with("https://") ? 8 : v.starts_with("http://") ? 7 : 0;
  const std::string_view resto = std::string_view(v).substr(inicio);
  if (inicio == 0 || resto.empty() || resto.front() == '/' ||
      resto.find_first_of("?#@ \t\r\n\"<>\\") != std::string_view::npos) {
    recusar(
        "URL_PAINEL must be the panel's public http or https address, such as "
        "https://nps.example.com, without query, fragment or user\n");
  }
  while (v.ends_with('/')) v.pop_back();
  return v;
}

// https, or http to this host itself (a provider or panel under test).
bool URLWeb(std::string_view url) {
  if (url.starts_with("https://")) return url.size() > 8;
  if (!url.starts_with("http://")) return false;
  const std::string_view resto = url.substr(7);
  for (std::string_view local : {"127.0.0.1", "localhost", "[::1]"}) {
    if (resto.starts_with(local) && (resto.size() == local.size() || resto[local.size()] == ':' ||
                                     resto[local.size()] == '/')) {
      return true;
    }
  }
  return false;
}

std::optional<uzonps::ConfigOIDC> LerOIDC() {
  uzonps::ConfigOIDC o{.emissor = env("OIDC_EMISSOR"),
                       .clienteId = env("OIDC_CLIENTE_ID"),
                       .clienteSegredo = env("OIDC_CLIENTE_SEGREDO"),
                       .urlRetorno = env("OIDC_URL_RETORNO"),
                       .papelNovasContas = env("OIDC_CRIAR_CONTAS")};
  if (o.emissor.empty()) {
    // Without an issuer the other four have to be empty too, so that a half-made set-up stops the
    // start instead of leaving single sign-on silently off.
    if (!o.clienteId.empty() || !o.clienteSegredo.empty() || !o.urlRetorno.empty() ||
        !o.papelNovasContas.empty()) {
      recusar("OIDC_EMISSOR is missing: the other OIDC_ settings need it\n");
    }
    return std::nullopt;
  }
  if (!URLWeb(o.emissor)) {
    recusar("OIDC_EMISSOR must be an https URL (http only on a loopback host)\n");
  }
  if (o.clienteId.empty()) recusar("OIDC_CLIENTE_ID is missing\n");
  if (o.clienteSegredo.empty()) recusar("OIDC_CLIENTE_SEGREDO is missing\n");
  if (!URLWeb(o.urlRetorno) || !o.urlRetorno.ends_with("/painel/sso/retorno")) {
    recusar(
        "OIDC_URL_RETORNO must be this panel's https URL ending in /painel/sso/retorno (http "
        "only on a loopback host)\n");
  }
  if (!o.papelNovasContas.empty() && !uzonps::PapelDoNome(o.papelNovasContas)) {
    recusar("OIDC_CRIAR_CONTAS must be empty or a role: leitor, analista or administrador\n");
  }
  return o;
}

}  // namespace

// The first failed check ends the process, so a second bad setting shows only at the next start.
// Numeric settings left unset keep the defaults of config.hpp: without RETENCAO_INTERVALO the
// field stays at 600.
config mustLoadConfig() {
  config c{.Addr = env("ADDR"),
           .DatabaseURL = env("DATABASE_URL"),
           .SenhaPainel = env("SENHA_PAINEL"),
           .SegredoPainel = env("SEGREDO_PAINEL"),
           .MetricsAddr = env("METRICS_ADDR"),
           .DiretorioBase = env("DIRETORIO_BASE"),
           .WebhooksArquivo = env("WEBHOOKS_ARQUIVO"),
           .ZonaPainel = env("ZONA_PAINEL"),
           .DatabaseURLNotificacoes = env("DATABASE_URL_NOTIFICACOES"),
           .DatabaseURLLeitura = env("DATABASE_URL_LEITURA"),
           .URLPainel = {}};
  if (c.DatabaseURL.empty()) recusar("missing DATABASE_URL\n");
  CheckSegredo(c.SegredoPainel);
  if (auto banco = pg::ParseConfig(c.DatabaseURL); !banco) {
    recusar("DATABASE_URL invalid: " + banco.error().Message() + "\n");
  }
  if (c.Addr.empty()) c.Addr = ":8080";
  const http::ListenAddress publico = CheckListenAddress("ADDR", c.Addr);
  // Equal text is refused before METRICS_ADDR is parsed, even ":0" twice, which SameListener alone
  // would let pass.
  if (!c.MetricsAddr.empty() &&
      (c.MetricsAddr == c.Addr ||
       SameListener(CheckListenAddress("METRICS_ADDR", c.MetricsAddr), publico))) {
    recusar("METRICS_ADDR must differ from ADDR: the public address never serves metrics\n");
  }
  if (!ParseInteiro(env("DRENAGEM_SEGUNDOS"), 0, kDrenagemMaxima, c.DrenagemSegundos)) {
    recusar("DRENAGEM_SEGUNDOS must be a whole number of seconds from 0 to " +
            std::to_string(kDrenagemMaxima) + "\n");
  }
  auto tokens = uzonps::TokensAPI::Ler(env("API_TOKENS"));
  if (!tokens) recusar("API_TOKENS invalid: " + tokens.error() + "\n");
  c.TokensAPI = std::move(*tokens);
  // The minimum is 1, so an explicit 0 is refused; keeping the records means leaving the setting
  // out, and the field stays 0.
  if (!ParseInteiro(env("RETENCAO_DIAS"), 1, 36500, c.RetencaoDias)) {
    recusar("RETENCAO_DIAS must be a whole number of days from 1 to 36500\n");
  }
  if (!ParseInteiro(env("RETENCAO_AUDITORIA_DIAS"), 1, 36500, c.RetencaoAuditoriaDias)) {
    recusar("RETENCAO_AUDITORIA_DIAS must be a whole number of days from 1 to 36500\n");
  }
  if (!ParseInteiro(env("RETENCAO_INTERVALO"), 1, 86400, c.RetencaoIntervalo)) {
    recusar("RETENCAO_INTERVALO must be a whole number of seconds from 1 to 86400\n");
  }
  if (!c.DatabaseURLNotificacoes.empty() && c.DatabaseURLNotificacoes != kNotificacoesDesligadas) {
    if (auto escuta = pg::ParseConfig(c.DatabaseURLNotificacoes); !escuta) {
      recusar("DATABASE_URL_NOTIFICACOES invalid: " + escuta.error().Message() + "\n");
    }
  }
  if (!c.DatabaseURLLeitura.empty()) {
    if (auto leitura = pg::ParseConfig(c.DatabaseURLLeitura); !leitura) {
      recusar("DATABASE_URL_LEITURA invalid: " + leitura.error().Message() + "\n");
    }
  }
  if (!ParseInteiro(env("LEITURA_ATRASO_MAXIMO"), 1, 3600, c.LeituraAtrasoMaximo)) {
    recusar("LEITURA_ATRASO_MAXIMO must be a whole number of seconds from 1 to 3600\n");
  }
  if (!ParseInteiro(env("MEMORIA_RECUSAS"), 0, kMemoriaRecusasMaxima, c.MemoriaRecusas)) {
    recusar("MEMORIA_RECUSAS must be a whole number of entries from 0 to " +
            std::to_string(kMemoriaRecusasMaxima) + "\n");
  }
  c.URLPainel = CheckURLPainel(env("URL_PAINEL"));
  if (!ParseInteiro(env("ACOMPANHAMENTO_DIAS"), 1, 365, c.AcompanhamentoDias)) {
    recusar("ACOMPANHAMENTO_DIAS must be a whole number of days from 1 to 365\n");
  }
  if (!ParseInteiro(env("ESPERA_ATIVA_MICROSSEGUNDOS"), 0, kEsperaAtivaMaxima,
                    c.EsperaAtivaMicrossegundos)) {
    recusar("ESPERA_ATIVA_MICROSSEGUNDOS must be a whole number of microseconds from 0 to " +
            std::to_string(kEsperaAtivaMaxima) + "\n");
  }
  c.ProxiesConfiaveis = ParseProxiesConfiaveis(env("PROXIES_CONFIAVEIS"));
  c.PoolConexoes = ParsePoolConexoes(env("POOL_CONEXOES"));
  c.OIDC = LerOIDC();
  // The default goes through LoadZona as well, so a system without that zone ends the start here
  // even with ZONA_PAINEL unset. main relies on this when it calls SetZona.
  if (c.ZonaPainel.empty()) c.ZonaPainel = contratos::kZonaPadrao;
  if (!contratos::LoadZona(c.ZonaPainel)) {
    recusar("ZONA_PAINEL is not a time zone of the system's time-zone database\n");
  }
  return c;
}

void mustEnterDiretorioBase(const config& c) {
  // chdir acts on the whole process, and the relative path below is looked up from the new folder.
  // main therefore reads the webhooks file, whose path may be relative to the starting folder,
  // before it calls this.
  if (!c.DiretorioBase.empty() && chdir(c.DiretorioBase.c_str()) != 0) {
    recusar("DIRETORIO_BASE: cannot enter " + c.DiretorioBase + ": " + std::strerror(errno) + "\n");
  }
  struct stat st {};
  // stat follows symbolic links, so a link to a folder will do; a failure of any kind counts as no
  // folder.
  if (stat("web/templates", &st) == 0 && S_ISDIR(st.st_mode)) return;
  if (c.DiretorioBase.empty()) {
    recusar(
        "DIRETORIO_BASE is unset and the working directory holds no web/templates: set it to "
        "the folder that holds README.md and web/\n");
  }
  recusar("DIRETORIO_BASE: " + c.DiretorioBase +
          " holds no web/templates: set it to the folder that holds README.md and web/\n");
}
