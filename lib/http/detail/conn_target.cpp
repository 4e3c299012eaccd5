/*
 * Splits a request-target by its form, then handles origin and absolute targets alike once scheme
 * and authority are cut off. The path is separated from the query before decoding, so an escaped
 * "?" stays in the path, and the query is stored undecoded. On failure, r.host or r.raw_query may
 * already have been set.
 */
#include "lib/http/detail/conn_target.hpp"

#include <optional>
#include <string>

namespace http::detail {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Both digits must lie inside the string: "%4" fails, while "%41" gives 4 * 16 + 1 = 65, the
    // letter A.
    if (i + 2 >= s.size() || HexValue(s[i + 1]) < 0 || HexValue(s[i + 2]) < 0) {
      return std::nullopt;
    }
    out.push_back(static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
    i += 2;
  }
  return out;
}

bool IsSchemeChar(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The position after "scheme://" when `t` is in absolute form.
std::optional<std::size_t> AfterScheme(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && IsSchemeChar(t[i], i == 0)) ++i;
  if (i == 0 || !t.substr(i).starts_with("://")) return std::nullopt;
  return i + 3;
}

}  // namespace

bool ParseTarget(Request& r) {
  std::string_view t = r.target;
  if (t == "*") {
    r.raw_path = r.path = "*";
    return true;
  }
  if (r.method == "CONNECT" && !t.starts_with("/")) {
    if (t.empty() || t.find_first_of("/?#") != std::string_view::npos) return false;
    r.host = t;
    return true;
  }
  if (!t.starts_with("/")) {
    auto start = AfterScheme(t);
    if (!start) return false;
    t.remove_prefix(*start);
    std::size_t end = t.find_first_of("/?");
    r.host = t.substr(0, end);
    t = end == std::string_view::npos ? std::string_view{} : t.substr(end);
  }
  std::size_t q = t.find('?');
  std::string_view raw_path = t.substr(0, q);
  if (q != std::string_view::npos) r.raw_query = t.substr(q + 1);
  auto path = PercentDecode(raw_path);
  if (!path) return false;
  r.raw_path = raw_path;
  r.path = std::move(*path);
  return true;
}

}  // namespace http::detail
