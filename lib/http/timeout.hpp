#pragma once
// The deadline layer.
#include <chrono>

#include "lib/http/handler.hpp"

namespace http {

// Gives r.context a deadline `d` from now for the layers and handler inside (every blocking
// call bound by the context stops there). The handler itself is not interrupted: when it
// returns after the deadline and has sent no status yet, the layer answers 504 with no body;
// a status already sent stays, so what outer layers record is what the client received.
Middleware Timeout(std::chrono::milliseconds d);

}  // namespace http
