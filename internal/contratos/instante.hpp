#pragma once
// How an instant is written in the JSON the results API and the personal-data export give:
// RFC 3339 with the offset of the panel's zone (America/Sao_Paulo, or −03:00 when the system
// has no zone data), to the second, "2025-03-05T14:07:00-03:00".
#include <chrono>
#include <string>

namespace contratos {

std::string InstanteRFC3339(std::chrono::system_clock::time_point t);

}  // namespace contratos
