#pragma once
// The fault-recovery layer.
#include "lib/http/handler.hpp"

namespace http {

// Catches any exception escaping the layers and handler inside it, except AbortHandler,
// which passes on untouched. It reports the fault value and the stack from the throw
// outward on standard error (in colour when standard output is a terminal), then, unless
// the request's "Connection" header is exactly "Upgrade", answers 500 with an empty body;
// a status already sent stays.
Middleware Recoverer();

}  // namespace http
