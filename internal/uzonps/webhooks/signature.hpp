#pragma once
// The signature a receiver checks: the header
//
//   Nps-Assinatura: t=<Unix seconds>,v1=<HMAC-SHA256 of "<t>.<body>", 64 lowercase hex digits>
//
// keyed with the destination's secret. The timestamp is signed with the body so that a
// receiver can refuse an old message replayed to it.
#include <cstdint>
#include <string>
#include <string_view>

namespace uzonps {

// The header's value for `corpo` sent at `unixSegundos`.
std::string SignWebhook(std::string_view segredo, std::int64_t unixSegundos,
                        std::string_view corpo);

}  // namespace uzonps
