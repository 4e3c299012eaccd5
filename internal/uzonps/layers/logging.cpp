#include "internal/uzonps/layers/logging.hpp"

#include <unistd.h>

#include <array>
#include <chrono>
#include <span>

#include "lib/http/ip.hpp"
#include "lib/http/request_id.hpp"

namespace uzonps {

std::shared_ptr<slog::Logger> LoggerPadrao() {
  return std::make_shared<slog::Logger>(STDOUT_FILENO, slog::Level::Info);
}

void responseWriterComStatus::WriteHeader(int status) {
  status_ = status;
  w_.WriteHeader(status);
}

std::expected<std::size_t, errors::Error> responseWriterComStatus::Write(std::string_view data) {
  if (status_ == 0) status_ = 200;
  auto n = w_.Write(data);
  // A failed write gives no count through the interface; the bytes it took are unknown, so
  // none are counted.
  if (n) bytes_ += static_cast<std::int64_t>(*n);
  return n;
}

std::string_view requestIDFromContext(const ctx::Context& c) {
  return c.Value(http::kRequestIDKey);
}

http::Middleware MiddlewareLogRequisicao(std::shared_ptr<slog::Logger> l) {
  if (!l) l = slog::Default();
  return [l](http::Handler next) -> http::Handler {
    return [l, next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
      const auto start = std::chrono::steady_clock::now();
      responseWriterComStatus ww(w);
      next(ww, r);  // a fault passes through, and then no line is written
      const auto dur = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
      const std::string_view id = requestIDFromContext(r.context);
      const std::array<slog::Attr, 7> attrs = {
          slog::String("metodo", r.method), slog::String("path", r.path),
          slog::Int("status", ww.status()), slog::Int("dur_ms", dur.count()),
          slog::Int("bytes", ww.bytes()),   slog::String("ip_real", http::BareIP(r.remote_addr)),
          slog::String("request_id", id),
      };
      l->Log(slog::Level::Info, "http_request",
             std::span(attrs).first(id.empty() ? attrs.size() - 1 : attrs.size()));
    };
  };
}

}  // namespace uzonps
