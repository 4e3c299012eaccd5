#pragma once
// How an instant is written in the JSON the results API and the personal-data export give,
// and on the webhook page: RFC 3339 with the offset of the service's zone (zona.hpp), to the
// second, "2025-03-05T14:07:00-03:00".
#include <chrono>
#include <string>

namespace contratos {

std::string InstanteRFC3339(std::chrono::system_clock::time_point t);

}  // namespace contratos
