#include "internal/uzonps/painel/painel_page.hpp"

#include <charconv>

#include "internal/db/store.hpp"
#include "internal/uzonps/painel/zona_painel.hpp"

namespace uzonps {

cctz::time_zone CarregarZonaPainel() { return *LoadZona(db::kZonaPadrao); }

std::string FormatarDataEm(std::chrono::system_clock::time_point t, const cctz::time_zone& z) {
  return cctz::format("%d/%m/%Y %H:%M", std::chrono::time_point_cast<cctz::seconds>(t), z);
}

std::string formatarDataPainel(std::chrono::system_clock::time_point t) {
  return FormatarDataEm(t, ZonaPainel());
}

std::int64_t PaginaDoParametro(std::string_view v) {
  std::size_t i = v.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string_view::npos) return 1;
  bool negativo = v[i] == '-';
  if (v[i] == '+' || v[i] == '-') ++i;
  // Digits only from here: from_chars must not take a second sign.
  if (i == v.size() || v[i] < '0' || v[i] > '9') return 1;
  std::int64_t n = 0;
  auto [ptr, ec] = std::from_chars(v.data() + i, v.data() + v.size(), n);
  if (ec != std::errc() || negativo || n < 1) return 1;
  return n;
}

}  // namespace uzonps
