#include "internal/contratos/zona.hpp"

#include <chrono>

namespace contratos {

namespace {

struct Atual {
  std::string nome;
  cctz::time_zone zona;
};

// Loaded on first use, not at static initialisation: a test may point TZDIR elsewhere first.
Atual& Vigente() {
  static Atual a{std::string(kZonaPadrao), *LoadZona(kZonaPadrao)};
  return a;
}

}  // namespace

std::optional<cctz::time_zone> LoadZona(std::string_view nome) {
  cctz::time_zone z;
  if (cctz::load_time_zone(std::string(nome), &z)) return z;
  if (nome == kZonaPadrao) return cctz::fixed_time_zone(std::chrono::hours(-3));
  return std::nullopt;
}

bool SetZona(std::string_view nome) {
  auto z = LoadZona(nome);
  if (!z) return false;
  Vigente() = Atual{std::string(nome), *z};
  return true;
}

const cctz::time_zone& Zona() { return Vigente().zona; }

const std::string& NomeZona() { return Vigente().nome; }

}  // namespace contratos
