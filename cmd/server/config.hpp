#pragma once
// The process configuration, read once from the environment at start-up.
#include <cstdint>
#include <optional>
#include <string>

#include "internal/uzonps/painel/oidc.hpp"
#include "internal/uzonps/resultados/tokens.hpp"
#include "lib/http/ip_networks.hpp"

struct config {
  std::string Addr;
  std::string DatabaseURL;
  std::string SenhaPainel;
  // Shared by every instance behind one proxy so that a panel login holds on all of them;
  // empty keeps the per-process token. Never logged or shown.
  std::string SegredoPainel;
  // Where the Prometheus metrics are served; empty means nowhere.
  std::string MetricsAddr;
  // The folder holding README.md and web/; empty means the working directory.
  std::string DiretorioBase;
  // The peers whose forwarding headers are believed; loopback unless PROXIES_CONFIAVEIS says.
  http::IPNetworks ProxiesConfiaveis = http::IPNetworks::Loopback();
  // At most this many connections to PostgreSQL.
  int PoolConexoes = 10;
  // The webhook destinations' file; empty means no webhooks.
  std::string WebhooksArquivo;
  // The results API's tokens as name:sha256 entries; empty leaves the API closed (401).
  uzonps::TokensAPI TokensAPI{};
  // Days after which the retention job anonymises records; 0 (unset) keeps them as they are.
  std::int64_t RetencaoDias = 0;
  // Days after which the retention job deletes acts of the audit trail; 0 (unset) keeps them.
  std::int64_t RetencaoAuditoriaDias = 0;
  // Seconds between the job's passes over the tables (and between its tries to become the
  // instance that runs it).
  std::int64_t RetencaoIntervalo = 600;
  // The service's time zone (ZONA_PAINEL), contratos::kZonaPadrao unless set.
  std::string ZonaPainel;
  // Seconds that a stopping instance goes on answering, its readiness at 503 and each answer
  // closing its connection, before it closes its listener; 0 (unset) closes it at once.
  std::int64_t DrenagemSegundos = 0;
  // Where the session that hears the product tables' notices connects (DATABASE_URL_NOTIFICACOES):
  // empty means DATABASE_URL, when that is a direct session; kNotificacoesDesligadas turns the
  // refusals' memory off. Never logged or shown.
  std::string DatabaseURLNotificacoes;
  // A hot standby of DATABASE_URL for the heavy reads (DATABASE_URL_LEITURA); empty: none, every
  // read on DATABASE_URL. Never logged or shown.
  std::string DatabaseURLLeitura;
  // How far behind, in seconds, the standby may be before reads go back to the primary
  // (LEITURA_ATRASO_MAXIMO).
  std::int64_t LeituraAtrasoMaximo = 5;
  // The most refusals the memory keeps (MEMORIA_RECUSAS); 0 turns it off.
  std::int64_t MemoriaRecusas = 1'000'000;
  // The panel's public address (URL_PAINEL), "http(s)://host[:port][/path]" without a trailing
  // "/", for the webhooks' links to an answer's page; empty leaves the links out.
  std::string URLPainel;
  // Days after which a detractor's answer nobody followed up counts as late on /painel
  // (ACOMPANHAMENTO_DIAS).
  std::int64_t AcompanhamentoDias = 3;
  // How long an I/O thread out of events polls before it sleeps (ESPERA_ATIVA_MICROSSEGUNDOS);
  // 0 sleeps at once.
  std::int64_t EsperaAtivaMicrossegundos = 100;
  // Single sign-on (OIDC_EMISSOR, OIDC_CLIENTE_ID, OIDC_CLIENTE_SEGREDO, OIDC_URL_RETORNO,
  // OIDC_CRIAR_CONTAS); none without OIDC_EMISSOR. The client secret is never logged or shown.
  std::optional<uzonps::ConfigOIDC> OIDC{};
};

inline constexpr std::string_view kNotificacoesDesligadas = "desligado";
inline constexpr std::int64_t kMemoriaRecusasMaxima = 100'000'000;
// Past a millisecond a wake-up costs less than the polling that spares it.
inline constexpr std::int64_t kEsperaAtivaMaxima = 1000;

// The drain comes out of the 10 seconds a shutdown has: at least 2 are left to requests.
inline constexpr std::int64_t kDrenagemMaxima = 8;

// The example value the README once showed for SEGREDO_PAINEL: a secret anyone can read.
inline constexpr std::string_view kSegredoDeExemplo =
    "coloque-aqui-64-digitos-de-openssl-rand-hex-32";
// A secret with fewer different bytes than this is no random value.
inline constexpr std::size_t kVariedadeMinimaSegredo = 8;

// Reads ADDR, DATABASE_URL, SENHA_PAINEL, SEGREDO_PAINEL, METRICS_ADDR, DIRETORIO_BASE,
// PROXIES_CONFIAVEIS, POOL_CONEXOES, WEBHOOKS_ARQUIVO, API_TOKENS, RETENCAO_DIAS,
// RETENCAO_AUDITORIA_DIAS, RETENCAO_INTERVALO, ZONA_PAINEL, DRENAGEM_SEGUNDOS,
// DATABASE_URL_NOTIFICACOES, MEMORIA_RECUSAS, URL_PAINEL, ACOMPANHAMENTO_DIAS and
// ESPERA_ATIVA_MICROSSEGUNDOS. A value that can never work is a permanent error, which no restart
// mends: the process then ends with status 2 and one line on standard error that names the
// setting. So when DATABASE_URL is missing ("missing DATABASE_URL") or no connection string; when
// ADDR or METRICS_ADDR is no address with a port
// ("nonsense", ":99999", ":abc", "127.0.0.1:"); when METRICS_ADDR takes ADDR's port on an
// overlapping host; when SEGREDO_PAINEL is set but shorter than 32 bytes, is the README's old
// example or holds fewer than 8 different bytes; when PROXIES_CONFIAVEIS holds an entry that is
// no address or network, or a network with bits below its prefix; when POOL_CONEXOES is set but
// not a positive integer; when an API_TOKENS entry is malformed; when RETENCAO_DIAS is set but
// not a whole number of days from 1 to 36500, or RETENCAO_AUDITORIA_DIAS likewise; when
// RETENCAO_INTERVALO is set but not a whole
// number of seconds from 1 to 86400; when DRENAGEM_SEGUNDOS is not from 0 to 8; or when
// ZONA_PAINEL names no zone of the system's time-zone database; when DATABASE_URL_NOTIFICACOES
// is neither "desligado" nor a connection string; or when MEMORIA_RECUSAS is not a whole number
// from 0 to 100000000; when URL_PAINEL is not an http or https address without query,
// fragment, user or password; when ACOMPANHAMENTO_DIAS is not a whole number from 1 to 365;
// when ESPERA_ATIVA_MICROSSEGUNDOS is not a whole number from 0 to 1000; or when OIDC_EMISSOR is
// set and it or OIDC_URL_RETORNO is no http(s) URL (plain http only for a loopback host),
// OIDC_CLIENTE_ID or OIDC_CLIENTE_SEGREDO is empty, or OIDC_CRIAR_CONTAS is neither empty nor a
// role's name; or when another OIDC_ setting is set without OIDC_EMISSOR. The line never shows
// a secret.
config mustLoadConfig();

// Makes DiretorioBase the working directory, so that README.md and web/ are read there; with
// it empty, nothing changes. Ends the process with status 2 and one line on standard error
// naming DIRETORIO_BASE when the folder cannot be entered or holds no web/templates.
void mustEnterDiretorioBase(const config& c);
