#pragma once
// How an instant is written in the JSON the results API and the personal-data export give,
// and on the webhook page: RFC 3339 with the offset of the service's zone (zona.hpp), to the
// second, "2025-03-05T14:07:00-03:00".
#include <chrono>
#include <string>
#include <string_view>

namespace contratos {

std::string InstanteRFC3339(std::chrono::system_clock::time_point t);

// How the panel's pages show an instant: "dd/mm/aaaa hh:mm" in the same zone.
std::string DataPainel(std::chrono::system_clock::time_point t);
// How they show a month "YYYY-MM": "ago/2026"; any other text as it is.
std::string MesPainel(std::string_view mes);

}  // namespace contratos
