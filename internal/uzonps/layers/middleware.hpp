#pragma once
// The service's own layers of the front chain.
#include <cstddef>

#include "lib/http/handler.hpp"

namespace uzonps {

// Sets the cross-origin headers on every response (Access-Control-Allow-Origin "*",
// -Allow-Methods "GET,POST,PATCH,OPTIONS", -Allow-Headers "Content-Type, HX-Request",
// -Max-Age "600"), replacing earlier values. An OPTIONS request is answered 204 with no
// body here and goes no further.
http::Handler CORSMiddleware(http::Handler next);

// Limits the request body to `n` bytes: a read beyond fails with
// "http: request body too large". A handler that never reads the body never notices.
http::Middleware MaxBodyBytesMiddleware(std::size_t n);

// For the panel's pages, which show personal data: no cache keeps them (Cache-Control
// "no-store") and no other site may frame them (X-Frame-Options "DENY" and
// Content-Security-Policy "frame-ancestors 'none'").
http::Handler CabecalhosPainelMiddleware(http::Handler next);

}  // namespace uzonps
