#pragma once
// Handlers, layers, and the abort that cuts a response short.
#include <functional>
#include <string>

#include "lib/http/request.hpp"
#include "lib/http/response_writer.hpp"

namespace http {

using Handler = std::function<void(ResponseWriter&, Request&)>;
// A layer takes the next handler and gives one that wraps it.
using Middleware = std::function<Handler(Handler)>;

// Thrown to end a response at once: the server closes the connection without sending
// anything more and without a fault report. The recovery layer passes it on untouched.
struct AbortHandler {};

// The abort of a request whose client hung up (or stopped reading) before its answer: nobody
// reads an answer, so none is finished. The request log and the request metrics record it as
// canceled, never as a failure. `etapa` names what was under way.
struct ClientGone : AbortHandler {
  explicit ClientGone(std::string e) : etapa(std::move(e)) {}
  std::string etapa;
};

}  // namespace http
