#pragma once
// Cookies: reading the request's Cookie headers and writing a Set-Cookie value.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/http/headers.hpp"

namespace http {

struct Cookie {
  std::string name;
  std::string value;  // surrounding double quotes removed
  bool operator==(const Cookie&) const = default;
};

// Every well-formed cookie of every Cookie header, in the order sent; with `only` non-empty,
// just those of that name. A piece with an invalid name or value is skipped.
std::vector<Cookie> ReadCookies(const Headers& h, std::string_view only = {});
// The value of the first cookie named `name`, if any.
std::optional<std::string> CookieValue(const Headers& h, std::string_view name);

enum class SameSite { kDefault, kLax, kStrict, kNone };  // kDefault omits the attribute

struct SetCookie {
  std::string name{};
  std::string value{};
  std::string path{};  // omitted when empty
  std::optional<std::chrono::system_clock::time_point> expires{};
  bool http_only = false;
  bool secure = false;  // sent back only over HTTPS
  SameSite same_site = SameSite::kDefault;
};

// The Set-Cookie header value, e.g. "n=v; Path=/; Expires=Mon, 02 Jan 2006 15:04:05 GMT;
// HttpOnly; Secure; SameSite=Lax". Bytes a cookie value may not hold are dropped; a value with a
// blank or a comma is double-quoted. Gives empty text for an invalid name.
std::string FormatSetCookie(const SetCookie& c);

}  // namespace http
