/*
 * Keeps one process-wide time zone with its name, created on first use with the default zone and
 * replaceable afterwards.
 */
#include "internal/uzonps/zona_painel.hpp"

#include <chrono>

#include "internal/db/pool.hpp"

namespace uzonps {

namespace {

struct Zona {
  std::string nome;
  cctz::time_zone zona;
};

Zona& atual() {
  // The dereference holds because the default name never yields nullopt: carregarZona falls back
  // to a fixed UTC-3 for it.
  static Zona z{std::string(db::kZonaPadrao), *carregarZona(db::kZonaPadrao)};
  return z;
}

}  // namespace

std::optional<cctz::time_zone> carregarZona(std::string_view nome) {
  cctz::time_zone z;
  if (cctz::load_time_zone(std::string(nome), &z)) return z;
  if (nome == db::kZonaPadrao) return cctz::fixed_time_zone(std::chrono::seconds(-10800));
  return std::nullopt;
}

void DefinirZonaPainel(std::string nome, cctz::time_zone zona) {
  atual() = Zona{std::move(nome), zona};
}

const cctz::time_zone& zonaPainel() { return atual().zona; }

const std::string& nomeZonaPainel() { return atual().nome; }

}  // namespace uzonps
