#pragma once
// Who made a results-API request: the results API's guard leaves the name of the token that
// authenticated it in the request's context under this key, for the handlers that log it.
#include <string_view>

namespace uzonps {

inline constexpr std::string_view kClienteAPI = "api_cliente";

}  // namespace uzonps
