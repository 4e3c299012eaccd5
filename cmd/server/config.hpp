#pragma once
// The process configuration, read once from the environment at start-up.
#include <string>

struct config {
  std::string Addr;
  std::string DatabaseURL;
  std::string SenhaPainel;
  // Shared by every instance behind one proxy so that a panel login holds on all of them;
  // empty keeps the per-process token. Never logged or shown.
  std::string SegredoPainel;
  // Where the Prometheus metrics are served; empty means nowhere.
  std::string MetricsAddr;
  // The panel's time zone (ZONA_PAINEL), America/Sao_Paulo unless set.
  std::string ZonaPainel;
};

// Reads ADDR, DATABASE_URL, SENHA_PAINEL, SEGREDO_PAINEL, METRICS_ADDR and ZONA_PAINEL. Ends
// the process with status 2 and one line on standard error when DATABASE_URL is missing
// ("missing DATABASE_URL"), when SEGREDO_PAINEL is set but shorter than 32 bytes, when
// METRICS_ADDR is the public address, or when ZONA_PAINEL names no zone of the system's
// time-zone database.
config mustLoadConfig();
