// Cookies: reading any Cookie headers, and writing a Set-Cookie value from any name and
// value, which must never carry a line break, a ";" or a "," unquoted into the header.
//
// Input: Cookie header values separated by NUL; the first two also serve as the name and
// the value of a Set-Cookie.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/check.hpp"
#include "fuzz/split.hpp"
#include "lib/http/cookie.hpp"
#include "lib/http/headers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in = fuzz::AsText(data, size);
  std::vector<std::string_view> parts;
  while (!in.empty()) parts.push_back(fuzz::TakePart(in));
  parts.resize(std::max<std::size_t>(parts.size(), 2));

  http::Headers h;
  for (auto p : parts) h.Add("Cookie", p);
  for (const auto& c : http::ReadCookies(h)) {
    FUZZ_CHECK(!c.name.empty());
    auto first = http::CookieValue(h, c.name);
    FUZZ_CHECK(first.has_value());
  }
  http::ReadCookies(h, parts[0]);

  std::string set = http::FormatSetCookie({.name = std::string(parts[0]),
                                           .value = std::string(parts[1]),
                                           .path = "/",
                                           .http_only = true,
                                           .same_site = http::SameSite::kLax});
  if (!set.empty()) {
    FUZZ_CHECK(set.find_first_of("\r\n") == std::string::npos);
    std::string_view nv = std::string_view(set).substr(0, set.find("; Path=/"));
    FUZZ_CHECK(nv.size() < set.size());
    FUZZ_CHECK(nv.find(';') == std::string_view::npos);
  }
  return 0;
}
