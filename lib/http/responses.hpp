#pragma once
// Common answers written the same way everywhere.
#include <string_view>

#include "lib/http/request.hpp"
#include "lib/http/response_writer.hpp"

namespace http {

// The reason phrase of `status` ("Not Found"), or empty for an unknown code.
std::string_view StatusText(int status);

// Plain-text error: Content-Type "text/plain; charset=utf-8", "X-Content-Type-Options:
// nosniff", the status, then `text` followed by a line feed.
void Error(ResponseWriter& w, std::string_view text, int status);
// 404 with "404 page not found".
void NotFound(ResponseWriter& w, Request& r);
// Redirect to `location` (sent as given) with `status`; GET and HEAD requests get a short
// HTML body linking to the target, other methods none.
void Redirect(ResponseWriter& w, Request& r, std::string_view location, int status);

}  // namespace http
