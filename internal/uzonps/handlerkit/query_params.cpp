/*
 * Reads query parameters by fixed rules: a bad page number falls back to 1, while bad months or
 * dates are reported to the caller.
 */
#include "internal/uzonps/handlerkit/query_params.hpp"

#include <charconv>
#include <chrono>

namespace uzonps {

std::int64_t PaginaDoParametro(std::string_view v) {
  std::size_t i = v.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string_view::npos) return 1;
  bool negativo = v[i] == '-';
  if (v[i] == '+' || v[i] == '-') ++i;
  // Digits only from here: from_chars must not take a second sign.
  if (i == v.size() || v[i] < '0' || v[i] > '9') return 1;
  std::int64_t n = 0;
  // from_chars stops at the first non-digit and ptr is not checked, so " +7x" gives 7.
  auto [ptr, ec] = std::from_chars(v.data() + i, v.data() + v.size(), n);
  if (ec != std::errc() || negativo || n < 1) return 1;
  return n;
}

std::optional<std::int64_t> MesesDoParametro(std::string_view v) {
  if (v.empty()) return 12;
  std::int64_t n = 0;
  auto [fim, erro] = std::from_chars(v.data(), v.data() + v.size(), n);
  // The fim test refuses trailing text such as "12x"; from_chars itself takes no plus sign, and a
  // negative number fails the lower bound.
  if (erro != std::errc() || fim != v.data() + v.size() || n < 1 || n > 36) return std::nullopt;
  return n;
}

bool DataValida(std::string_view v) {
  if (v.size() != 10 || v[4] != '-' || v[7] != '-') return false;
  auto numero = [&](std::size_t de, std::size_t ate) -> std::optional<int> {
    int n = 0;
    const char* b = v.data() + de;
    const char* e = v.data() + ate;
    // from_chars would accept a minus, so "2024-01--1" would otherwise yield day -1.
    for (const char* p = b; p != e; ++p) {
      if (*p < '0' || *p > '9') return std::nullopt;
    }
    auto [fim, erro] = std::from_chars(b, e, n);
    if (erro != std::errc() || fim != e) return std::nullopt;
    return n;
  };
  auto a = numero(0, 4), m = numero(5, 7), d = numero(8, 10);
  if (!a || !m || !d || *a < 1) return false;
  const std::chrono::year_month_day ymd{std::chrono::year{*a},
                                        std::chrono::month{static_cast<unsigned>(*m)},
                                        std::chrono::day{static_cast<unsigned>(*d)}};
  // ok() knows month lengths and leap years: 2024-02-29 passes, 2023-02-29 does not.
  return ymd.ok();
}

}  // namespace uzonps
