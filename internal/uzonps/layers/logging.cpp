/*
 * Writes the request log around the inner layers. A request starts a timer and clears the thread's
 * memory mark, runs the next handler behind a recorder, then has its status, size and duration
 * logged unless its route is excluded. Whether the handler returned, aborted or lost its client
 * decides the extra fields, and those two exceptions are thrown on after logging.
 */
#include "internal/uzonps/layers/logging.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <span>

#include "lib/http/ip.hpp"
#include "lib/http/request_id.hpp"
#include "lib/http/status_recorder.hpp"

namespace uzonps {

std::shared_ptr<slog::Logger> LoggerPadrao() {
  return std::make_shared<slog::Logger>(STDOUT_FILENO, slog::Level::Info);
}

namespace {
// One flag per thread, which works only while a handler answers on the thread that entered the
// layer.
thread_local bool daMemoria = false;
}  // namespace

void MarcarRespostaDaMemoria() { daMemoria = true; }

std::string_view requestIDFromContext(const ctx::Context& c) {
  return c.Value(http::kRequestIDKey);
}

http::Middleware MiddlewareLogRequisicao(std::shared_ptr<slog::Logger> l,
                                         std::vector<std::string> semLog) {
  if (!l) l = slog::Default();
  return [l, semLog = std::move(semLog)](http::Handler next) -> http::Handler {
    return [l, semLog, next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
      const auto start = std::chrono::steady_clock::now();
      // A thread may serve many requests, so a mark left by an earlier one would otherwise show up
      // in this line.
      daMemoria = false;
      http::StatusRecorder ww(w);
      // `desistiu`: what was under way when the client went away, if it did.
      auto registrar = [&](bool cortada, std::optional<std::string_view> desistiu) {
        // Tested after next has run, when the pattern of the route reached can be known.
        if (std::find(semLog.begin(), semLog.end(), r.route_pattern) != semLog.end()) return;
        // A failed write counts as a canceled request even if the handler returned normally, but a
        // stage named by ClientGone takes precedence.
        if (!desistiu && ww.WriteFailed()) desistiu = "envio da resposta";
        const auto dur = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        const std::string_view id = requestIDFromContext(r.context);
        const std::string ip = http::BareIP(r.remote_addr);
        if (desistiu) {
          std::array<slog::Attr, 6> attrs = {
              slog::String("metodo", r.method), slog::String("rota", r.route_pattern),
              slog::String("path", r.path),     slog::String("ip_real", ip),
              slog::String("etapa", *desistiu),
          };
          // request_id sits last, so leaving it out just shortens the span: five attributes
          // without it, six with.
          const std::size_t n = id.empty() ? 5 : 6;
          if (!id.empty()) attrs[5] = slog::String("request_id", id);
          l->Log(slog::Level::Info, kLinhaCancelada, std::span(attrs).first(n));
        }
        std::array<slog::Attr, 9> attrs = {
            slog::String("metodo", r.method),
            slog::String("path", r.path),
            slog::Int("status", desistiu ? kStatusCancelada : ww.Status()),
            slog::Int("dur_ms", dur.count()),
            slog::Int("bytes", ww.Bytes()),
            slog::String("ip_real", ip),
        };
        // Six are filled above and at most three follow, since cancelado and abortado exclude each
        // other, which fits the nine slots exactly.
        std::size_t n = 6;
        if (!id.empty()) attrs[n++] = slog::String("request_id", id);
        if (daMemoria) attrs[n++] = slog::Bool("memoria", true);
        if (desistiu) {
          attrs[n++] = slog::Bool("cancelado", true);
        } else if (cortada) {
          attrs[n++] = slog::Bool("abortado", true);
        }
        l->Log(slog::Level::Info, "http_request", std::span(attrs).first(n));
      };
      try {
        next(ww, r);  // any other fault passes through, and then no line is written
      } catch (const http::ClientGone& g) {
        registrar(true, g.etapa);
        throw;
      } catch (const http::AbortHandler&) {
        registrar(true, std::nullopt);
        throw;
      }
      registrar(false, std::nullopt);
    };
  };
}

}  // namespace uzonps
