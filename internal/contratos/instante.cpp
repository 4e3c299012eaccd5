#include "internal/contratos/instante.hpp"

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>
#include <fmt/format.h>

#include "internal/contratos/zona.hpp"

namespace contratos {

std::string InstanteRFC3339(std::chrono::system_clock::time_point t) {
  const auto local = Zona().lookup(std::chrono::floor<cctz::seconds>(t));
  const cctz::civil_second& c = local.cs;
  const int minutos = local.offset / 60;
  const int absoluto = minutos < 0 ? -minutos : minutos;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", c.year(), c.month(),
                     c.day(), c.hour(), c.minute(), c.second(), minutos < 0 ? '-' : '+',
                     absoluto / 60, absoluto % 60);
}

}  // namespace contratos
