#pragma once
// Handlers, layers, and the abort that cuts a response short.
#include <functional>

#include "lib/http/request.hpp"
#include "lib/http/response_writer.hpp"

namespace http {

using Handler = std::function<void(ResponseWriter&, Request&)>;
// A layer takes the next handler and gives one that wraps it.
using Middleware = std::function<Handler(Handler)>;

// Thrown to end a response at once: the server closes the connection without sending
// anything more and without a fault report. The recovery layer passes it on untouched.
struct AbortHandler {};

}  // namespace http
