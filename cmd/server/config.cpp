#include "cmd/server/config.hpp"

#include <unistd.h>

#include <cstdlib>

namespace {
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
}  // namespace

config mustLoadConfig() {
  config c{env("ADDR"), env("DATABASE_URL"), env("SENHA_PAINEL")};
  if (c.DatabaseURL.empty()) {
    constexpr char msg[] = "missing DATABASE_URL\n";
    (void)!write(STDERR_FILENO, msg, sizeof msg - 1);
    _exit(2);
  }
  if (c.Addr.empty()) c.Addr = ":8080";
  return c;
}
