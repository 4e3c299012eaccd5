#pragma once
// The texts the panel's pages are made of: dates and page numbers.
#include <cctz/time_zone.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace uzonps {

// Local civil time in the panel's zone (zona_painel.hpp) as "dd/mm/yyyy hh:mm"; in the default
// America/Sao_Paulo without a time-zone database, a fixed zone three hours behind UTC gives
// the same text.
std::string formatarDataPainel(std::chrono::system_clock::time_point t);
// The default zone as loaded now, with its fallback.
cctz::time_zone CarregarZonaPainel();
std::string FormatarDataEm(std::chrono::system_clock::time_point t, const cctz::time_zone& z);

// A month "YYYY-MM" as the pages write it, "dez/2026"; any other text unchanged.
std::string NomeDoMes(std::string_view mes);

// The page number of the "pagina" parameter: leading blanks and one sign, digits up to the
// first non-digit; no digit or a value beyond 64 bits gives 1; below 1 gives 1.
std::int64_t PaginaDoParametro(std::string_view v);

}  // namespace uzonps
