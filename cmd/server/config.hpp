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
  // The webhook destinations' file; empty means no webhooks.
  std::string WebhooksArquivo;
};

// Reads ADDR, DATABASE_URL, SENHA_PAINEL, SEGREDO_PAINEL, METRICS_ADDR and WEBHOOKS_ARQUIVO. Ends
// the process with status 2 and one line on standard error when DATABASE_URL is missing ("missing
// DATABASE_URL"), when SEGREDO_PAINEL is set but shorter than 32 bytes, or when METRICS_ADDR
// is the public address.
config mustLoadConfig();
