/*
 * Converts an instant to civil time in one zone, loaded on first use and kept for the process,
 * then prints it with the offset in force at that instant.
 */
#include "internal/contratos/instante.hpp"

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>
#include <fmt/format.h>

namespace contratos {

namespace {

const cctz::time_zone& Zona() {
  static const cctz::time_zone zona = [] {
    cctz::time_zone z;
    if (!cctz::load_time_zone("America/Sao_Paulo", &z)) {
      z = cctz::fixed_time_zone(std::chrono::seconds(-10800));
    }
    return z;
  }();
  return zona;
}

}  // namespace

std::string InstanteRFC3339(std::chrono::system_clock::time_point t) {
  // Floor rounds towards the past, so half a second before the epoch falls in second -1, not 0.
  const auto local = Zona().lookup(std::chrono::floor<cctz::seconds>(t));
  const cctz::civil_second& c = local.cs;
  const int minutos = local.offset / 60;
  // The sign is printed apart, so the division works on the magnitude: -10800 s gives -180
  // minutes, then "-03:00".
  const int absoluto = minutos < 0 ? -minutos : minutos;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", c.year(), c.month(),
                     c.day(), c.hour(), c.minute(), c.second(), minutos < 0 ? '-' : '+',
                     absoluto / 60, absoluto % 60);
}

}  // namespace contratos
