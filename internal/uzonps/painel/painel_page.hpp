#pragma once
// The texts the panel's pages are made of: dates and page numbers.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace uzonps {

// Local civil time in the service's zone (internal/contratos/zona.hpp) as "dd/mm/yyyy hh:mm".
std::string formatarDataPainel(std::chrono::system_clock::time_point t);

// A month "YYYY-MM" as the pages write it, "dez/2026"; any other text unchanged.
std::string NomeDoMes(std::string_view mes);

// The page number of the "pagina" parameter: leading blanks and one sign, digits up to the
// first non-digit; no digit or a value beyond 64 bits gives 1; below 1 gives 1.
std::int64_t PaginaDoParametro(std::string_view v);

}  // namespace uzonps
