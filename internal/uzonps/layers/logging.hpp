#pragma once
// The process logger and the request-log layer.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/ctx/context.hpp"
#include "lib/http/handler.hpp"
#include "lib/http/response_writer.hpp"
#include "lib/slog/logger.hpp"

namespace uzonps {

// The line of a request whose client went away, on every route.
inline constexpr std::string_view kLinhaCancelada = "requisicao cancelada pelo cliente";
// The status the request log gives such a request, as nginx logs a client that closed first.
inline constexpr int kStatusCancelada = 499;

// A new logger writing text lines to standard output, lowest level INFO.
std::shared_ptr<slog::Logger> LoggerPadrao();

// Called by a handler that answered from this instance's memory instead of asking the
// database: the request log's line for the request this thread is handling then says
// memoria=true. (The chain runs on one thread, synchronously; inner layers may replace the
// request's context, so the mark cannot live there.)
void MarcarRespostaDaMemoria();

// The request-log layer: after the inner layers return, one INFO line "http_request" with
// metodo, path (decoded, no query), status (the one the client received, as
// http::StatusRecorder records it: 0 when nothing was written), dur_ms (monotonic, whole
// milliseconds), bytes (body bytes as sent), ip_real and, when there is one, request_id;
// memoria=true for an answer from memory (MarcarRespostaDaMemoria); then abortado=true when a
// handler cut the answer short with http::AbortHandler, which passes on after the line.
// A request whose client went away (a handler threw http::ClientGone, or a body write failed)
// is canceled: it gets first one INFO line kLinhaCancelada with metodo, rota (the route
// pattern), path, ip_real, etapa (what was under way) and request_id, then its http_request
// line with status=kStatusCancelada and cancelado=true. When the inner layers throw anything
// else, no line is written. A null `l` means the default logger at the time the layer is made.
// Requests that end at a route pattern listed in `semLog` (a probe that runs every few
// seconds) get no line. Keeps no state between requests; safe for any number of threads.
http::Middleware MiddlewareLogRequisicao(std::shared_ptr<slog::Logger> l = nullptr,
                                         std::vector<std::string> semLog = {});

// The request id the request-id layer stored in `c`, or empty.
std::string_view requestIDFromContext(const ctx::Context& c);

}  // namespace uzonps
