/*
 * Runs the next handler under a deadline context and a status watcher, then decides from both
 * whether to answer.
 */
#include "lib/http/timeout.hpp"

#include "lib/http/status_recorder.hpp"

namespace http {

Middleware Timeout(std::chrono::milliseconds d) {
  return [d](Handler next) -> Handler {
    return [d, next = std::move(next)](ResponseWriter& w, Request& r) {
      ctx::Context outer = r.context;
      r.context = outer.WithTimeout(d);
      StatusRecorder watch(w);
      next(watch, r);
      // Must come before the restore below, which drops the context that carries this deadline.
      const auto why = r.context.Err();
      const bool expired = why && why->Is(ctx::ErrDeadlineExceeded);
      r.context = std::move(outer);
      if (expired && !watch.Sent()) w.WriteHeader(504);
    };
  };
}

}  // namespace http
