#pragma once
// Form values of a request.
#include <expected>
#include <string>

#include "lib/errors/error.hpp"
#include "lib/http/request.hpp"
#include "lib/http/url.hpp"

namespace http {

// The values of an application/x-www-form-urlencoded body (for POST, PUT and PATCH, read
// through r.Body()), followed by those of the query string, so a body value comes first.
// Gives the read error of the body or the first malformed escape. A form body is read to its
// end; any other body is left unread.
std::expected<Values, errors::Error> ParseForm(Request& r);

// The values of the form body alone, as ParseForm reads it; the query string is not read, so
// a value that must not travel in a URL (which proxies log) is never taken from one.
std::expected<Values, errors::Error> ParseBodyForm(Request& r);

}  // namespace http
