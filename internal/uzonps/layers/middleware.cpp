/*
 * Wraps handlers in layers that act before the inner handler runs: two set response headers, one
 * limits the body. Each closure owns its `next` and changes nothing of its own between requests.
 */
#include "internal/uzonps/layers/middleware.hpp"

#include <memory>

#include "lib/http/max_bytes_body.hpp"

namespace uzonps {

http::Handler CORSMiddleware(http::Handler next) {
  return [next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
    http::Headers& h = w.Header();
    // Set before the OPTIONS test, so the 204 answer to a preflight carries them too.
    h.Set("Access-Control-Allow-Origin", "*");
    h.Set("Access-Control-Allow-Methods", "GET,POST,PATCH,OPTIONS");
    h.Set("Access-Control-Allow-Headers", "Content-Type, HX-Request");
    h.Set("Access-Control-Max-Age", "600");
    if (r.method == "OPTIONS") {
      w.WriteHeader(204);
      return;
    }
    next(w, r);
  };
}

http::Middleware MaxBodyBytesMiddleware(std::size_t n) {
  return [n](http::Handler next) -> http::Handler {
    return [n, next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
      // Must be in place before `next`, where the body gets read.
      r.WrapBody(std::make_unique<http::MaxBytesBody>(r.Body(), n));
      next(w, r);
    };
  };
}

http::Handler CabecalhosPainelMiddleware(http::Handler next) {
  return [next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
    http::Headers& h = w.Header();
    // Set ahead of `next`, since headers are fixed once the status is sent; an inner handler may
    // still replace them.
    h.Set("Cache-Control", "no-store");
    h.Set("X-Frame-Options", "DENY");
    h.Set("Content-Security-Policy", "frame-ancestors 'none'");
    next(w, r);
  };
}

}  // namespace uzonps
