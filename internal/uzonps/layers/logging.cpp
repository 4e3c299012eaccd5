/*
 * Builds the process logger and the layer that logs finished requests. The layer hands the inner
 * handler a recorder in place of the real writer, then reads status and byte count from it, so the
 * line can only be composed after that handler returns.
 */
#include "internal/uzonps/layers/logging.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <span>

#include "lib/http/ip.hpp"
#include "lib/http/request_id.hpp"
#include "lib/http/status_recorder.hpp"

namespace uzonps {

std::shared_ptr<slog::Logger> LoggerPadrao() {
  return std::make_shared<slog::Logger>(STDOUT_FILENO, slog::Level::Info);
}

std::string_view requestIDFromContext(const ctx::Context& c) {
  return c.Value(http::kRequestIDKey);
}

http::Middleware MiddlewareLogRequisicao(std::shared_ptr<slog::Logger> l,
                                         std::vector<std::string> semLog) {
  if (!l) l = slog::Default();
  return [l, semLog = std::move(semLog)](http::Handler next) -> http::Handler {
    return [l, semLog, next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
      const auto start = std::chrono::steady_clock::now();
      http::StatusRecorder ww(w);
      next(ww, r);  // a fault passes through, and then no line is written
      // Looked up after the inner layers ran, so a pattern they set on the request is seen.
      if (std::find(semLog.begin(), semLog.end(), r.route_pattern) != semLog.end()) return;
      // The cast truncates: 1.9 ms is logged as 1.
      const auto dur = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
      const std::string_view id = requestIDFromContext(r.context);
      // request_id must stay last, because an empty id is left out by passing only the first six
      // of the seven attributes.
      const std::array<slog::Attr, 7> attrs = {
          slog::String("metodo", r.method), slog::String("path", r.path),
          slog::Int("status", ww.Status()), slog::Int("dur_ms", dur.count()),
          slog::Int("bytes", ww.Bytes()),   slog::String("ip_real", http::BareIP(r.remote_addr)),
          slog::String("request_id", id),
      };
      l->Log(slog::Level::Info, "http_request",
             std::span(attrs).first(id.empty() ? attrs.size() - 1 : attrs.size()));
    };
  };
}

}  // namespace uzonps
