#pragma once
// The rules for query parameters that more than one page or resource reads.
#include <cstdint>
#include <optional>
#include <string_view>

namespace uzonps {

// The page number of the "pagina" parameter: leading blanks and one sign, digits up to the
// first non-digit; no digit or a value beyond 64 bits gives 1; below 1 gives 1.
std::int64_t PaginaDoParametro(std::string_view v);

// The "meses" parameter: absent or empty gives 12; a decimal integer from 1 to 36 (digits
// only) gives itself; anything else nullopt.
std::optional<std::int64_t> MesesDoParametro(std::string_view v);

// True for a calendar date written YYYY-MM-DD (year 0001 to 9999).
bool DataValida(std::string_view v);

}  // namespace uzonps
