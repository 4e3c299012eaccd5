#pragma once
// The process configuration, read once from the environment at start-up.
#include <string>

struct config {
  std::string Addr;
  std::string DatabaseURL;
  std::string SenhaPainel;
};

// Reads ADDR, DATABASE_URL and SENHA_PAINEL. Without DATABASE_URL it writes
// "missing DATABASE_URL" to standard error and ends the process with status 2.
config mustLoadConfig();
