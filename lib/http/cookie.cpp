/*
 * Parses Cookie headers into name and value pairs and builds Set-Cookie values, using the same
 * byte tests for both. Reading rejects piece by piece: ReadCookies leaves out a piece whose name
 * or value fails and keeps its neighbours. Writing filters instead: FormatSetCookie gives up only
 * on a bad name and strips unfit bytes from the value and path through Keep.
 */
#include "lib/http/cookie.hpp"

#include <algorithm>
#include <cstring>

#include "lib/http/http_date.hpp"

namespace http {

namespace {

bool IsTokenByte(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating zero, so byte 0 has to be ruled out first.
  return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsValidName(std::string_view name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](char c) { return IsTokenByte(c); });
}

// Blanks and commas pass, which is why FormatSetCookie has to look for them and add quotes.
bool IsValueByte(unsigned char c) {
  return c >= 0x20 && c < 0x7f && c != '"' && c != ';' && c != '\\';
}

std::string_view Trim(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r\n";
  auto b = s.find_first_not_of(kBlank);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kBlank) - b + 1);
}

std::optional<std::string_view> ParseValue(std::string_view raw) {
  // The size test keeps a lone quote from counting as a pair; it then fails the byte check.
  if (raw.size() > 1 && raw.front() == '"' && raw.back() == '"') {
    raw = raw.substr(1, raw.size() - 2);
  }
  if (!std::all_of(raw.begin(), raw.end(), [](char c) { return IsValueByte(c); })) {
    return std::nullopt;
  }
  return raw;
}

std::string Keep(std::string_view s, bool (*valid)(unsigned char)) {
  std::string out;
  for (unsigned char c : s) {
    if (valid(c)) out.push_back(static_cast<char>(c));
  }
  return out;
}

bool IsPathByte(unsigned char c) { return c >= 0x20 && c < 0x7f && c != ';'; }

}  // namespace

std::vector<Cookie> ReadCookies(const Headers& h, std::string_view only) {
  std::vector<Cookie> out;
  for (std::string_view line : h.Values("Cookie")) {
    line = Trim(line);
    while (!line.empty()) {
      auto semi = line.find(';');
      std::string_view part = Trim(line.substr(0, semi));
      // Advances before any `continue` below, so a skipped piece cannot stall the loop.
      line = semi == std::string_view::npos ? std::string_view{} : line.substr(semi + 1);
      if (part.empty()) continue;
      // Only the first "=" splits: "a=b=c" gives the name a and the value b=c. Without one, the
      // whole piece is the name and the value is empty.
      auto eq = part.find('=');
      std::string_view name = Trim(part.substr(0, eq));
      if (!IsValidName(name)) continue;
      if (!only.empty() && name != only) continue;
      auto value =
          ParseValue(eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1));
      if (!value) continue;
      out.push_back(Cookie{std::string(name), std::string(*value)});
    }
  }
  return out;
}

std::optional<std::string> CookieValue(const Headers& h, std::string_view name) {
  auto found = ReadCookies(h, name);
  if (found.empty()) return std::nullopt;
  return std::move(found.front().value);
}

std::string FormatSetCookie(const SetCookie& c) {
  if (!IsValidName(c.name)) return {};
  std::string out = c.name;
  out += '=';
  std::string value = Keep(c.value, IsValueByte);
  // Quoting follows Keep, which would strip the quotes again. ParseValue removes them when the
  // cookie comes back.
  if (value.find_first_of(" ,") != std::string::npos) value = '"' + value + '"';
  out += value;
  if (!c.path.empty()) {
    out += "; Path=";
    // A ";" would end the path and start another attribute, so "/a;b" is written as "/ab".
    out += Keep(c.path, IsPathByte);
  }
  if (c.expires) {
    out += "; Expires=";
    out += FormatHTTPDate(*c.expires);
  }
  if (c.http_only) out += "; HttpOnly";
  if (c.secure) out += "; Secure";
  switch (c.same_site) {
    case SameSite::kDefault:
      break;
    case SameSite::kLax:
      out += "; SameSite=Lax";
      break;
    case SameSite::kStrict:
      out += "; SameSite=Strict";
      break;
    case SameSite::kNone:
      out += "; SameSite=None";
      break;
  }
  return out;
}

}  // namespace http
