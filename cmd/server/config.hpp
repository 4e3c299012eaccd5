#pragma once
// The process configuration, read once from the environment at start-up.
#include <cstdint>
#include <string>

#include "internal/uzonps/resultados/tokens.hpp"

struct config {
  std::string Addr;
  std::string DatabaseURL;
  std::string SenhaPainel;
  // Shared by every instance behind one proxy so that a panel login holds on all of them;
  // empty keeps the per-process token. Never logged or shown.
  std::string SegredoPainel;
  // Where the Prometheus metrics are served; empty means nowhere.
  std::string MetricsAddr;
  // The results API's tokens as name:sha256 entries; empty leaves the API closed (401).
  uzonps::TokensAPI TokensAPI;
  // Days after which the retention job anonymises records; 0 (unset) keeps them as they are.
  std::int64_t RetencaoDias = 0;
  // Seconds between the job's passes over the tables (and between its tries to become the
  // instance that runs it).
  std::int64_t RetencaoIntervalo = 600;
};

// Reads ADDR, DATABASE_URL, SENHA_PAINEL, SEGREDO_PAINEL, METRICS_ADDR, API_TOKENS,
// RETENCAO_DIAS and RETENCAO_INTERVALO. Ends the process with status 2 and one line on standard
// error when DATABASE_URL is missing ("missing DATABASE_URL"), when SEGREDO_PAINEL is set but
// shorter than 32 bytes, when METRICS_ADDR is the public address, when an API_TOKENS entry is
// malformed, when RETENCAO_DIAS is set but not a whole number of days from 1 to 36500, or
// when RETENCAO_INTERVALO is set but not a whole number of seconds from 1 to 86400.
config mustLoadConfig();
