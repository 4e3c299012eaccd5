/*
 * Turns instants and month keys into text. Both instant formats ask Zona() on each call, so they
 * follow the zone SetZona last set.
 */
#include "internal/contratos/instante.hpp"

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>
#include <fmt/format.h>

#include <charconv>

#include "internal/contratos/zona.hpp"

namespace contratos {

std::string InstanteRFC3339(std::chrono::system_clock::time_point t) {
  const auto local = Zona().lookup(std::chrono::floor<cctz::seconds>(t));
  const cctz::civil_second& c = local.cs;
  // The offset is in seconds east of UTC. The sign is split off so that the division and remainder
  // below work on a positive number: -10800 gives -180, then 180, written "-03:00".
  const int minutos = local.offset / 60;
  const int absoluto = minutos < 0 ? -minutos : minutos;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", c.year(), c.month(),
                     c.day(), c.hour(), c.minute(), c.second(), minutos < 0 ? '-' : '+',
                     absoluto / 60, absoluto % 60);
}

std::string DataPainel(std::chrono::system_clock::time_point t) {
  return cctz::format("%d/%m/%Y %H:%M", std::chrono::time_point_cast<cctz::seconds>(t), Zona());
}

std::string MesPainel(std::string_view mes) {
  static constexpr std::string_view kNomes[] = {"jan", "fev", "mar", "abr", "mai", "jun",
                                                "jul", "ago", "set", "out", "nov", "dez"};
  int m = 0;
  if (mes.size() != 7 || mes[4] != '-' ||
      mes.substr(0, 4).find_first_not_of("0123456789") != std::string_view::npos) {
    return std::string(mes);
  }
  auto [fim, erro] = std::from_chars(mes.data() + 5, mes.data() + 7, m);
  // Requiring `fim` at the end rejects a half-read month such as "2026-1x". For "2026-08" m is 8
  // and kNomes[7] gives "ago/2026"; "2026-13" comes back unchanged.
  if (erro != std::errc() || fim != mes.data() + 7 || m < 1 || m > 12) return std::string(mes);
  return std::string(kNomes[m - 1]) + "/" + std::string(mes.substr(0, 4));
}

}  // namespace contratos
