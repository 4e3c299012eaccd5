#pragma once
// The request-id layer: gives every request an id that the layers inside and the handlers
// can read from its context.
#include <string_view>

#include "lib/ctx/context.hpp"
#include "lib/http/handler.hpp"

namespace http {

// The context key the id is stored under.
inline constexpr std::string_view kRequestIDKey = "request_id";

// Takes a non-empty "X-Request-Id" header unchanged; else makes "<prefix>-<counter>", where
// the prefix is made once per process ("<host name>/<10 random base64 characters>") and
// the counter is a process-wide atomic count from 1, at least six digits ("%06d"). The id
// is not sent back to the client. Safe for any number of threads.
Middleware RequestID();

// The id stored by RequestID(), or empty when there is none.
std::string_view RequestIDFromContext(const ctx::Context& c);

}  // namespace http
