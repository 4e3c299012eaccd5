#pragma once
// The texts the panel's pages are made of: dates and months.
#include <chrono>
#include <string>
#include <string_view>

namespace uzonps {

// Local civil time in the service's zone (internal/contratos/zona.hpp) as "dd/mm/yyyy hh:mm".
std::string formatarDataPainel(std::chrono::system_clock::time_point t);

// A month "YYYY-MM" as the pages write it, "dez/2026"; any other text unchanged.
std::string NomeDoMes(std::string_view mes);

}  // namespace uzonps
