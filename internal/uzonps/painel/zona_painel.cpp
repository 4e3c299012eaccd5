/*
 * Holds the panel's current time zone and its name as one process-wide pair, starting from the
 * default zone.
 */
#include "internal/uzonps/painel/zona_painel.hpp"

#include <chrono>

#include "internal/db/store.hpp"

namespace uzonps {

namespace {

struct Zona {
  std::string nome;
  cctz::time_zone zona;
};

Zona& Atual() {
  // The dereference relies on LoadZona giving a fixed zone for the default name even when loading
  // fails.
  static Zona z{std::string(db::kZonaPadrao), *LoadZona(db::kZonaPadrao)};
  return z;
}

}  // namespace

std::optional<cctz::time_zone> LoadZona(std::string_view nome) {
  cctz::time_zone z;
  if (cctz::load_time_zone(std::string(nome), &z)) return z;
  if (nome == db::kZonaPadrao) return cctz::fixed_time_zone(std::chrono::seconds(-10800));
  return std::nullopt;
}

void SetZonaPainel(std::string nome, cctz::time_zone zona) {
  // Takes no lock and overwrites what earlier returned references point to, so call it before
  // other threads read the zone.
  Atual() = Zona{std::move(nome), zona};
}

const cctz::time_zone& ZonaPainel() { return Atual().zona; }

const std::string& NomeZonaPainel() { return Atual().nome; }

}  // namespace uzonps
