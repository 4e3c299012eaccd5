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

// A new logger writing text lines to standard output, lowest level INFO.
std::shared_ptr<slog::Logger> LoggerPadrao();

// The request-log layer: after the inner layers return, one INFO line "http_request" with
// metodo, path (decoded, no query), status (the one the client received, as
// http::StatusRecorder records it: 0 when nothing was written), dur_ms (monotonic, whole
// milliseconds), bytes (body bytes as sent), ip_real and, when there is one, request_id. When the
// inner layers throw, no line is written. A null `l` means the default logger at the time the layer
// is made. Requests that end at a route pattern listed in `semLog` (a probe that runs every few
// seconds) get no line. Keeps no state between requests; safe for any number of threads.
http::Middleware MiddlewareLogRequisicao(std::shared_ptr<slog::Logger> l = nullptr,
                                         std::vector<std::string> semLog = {});

// The request id the request-id layer stored in `c`, or empty.
std::string_view requestIDFromContext(const ctx::Context& c);

}  // namespace uzonps
