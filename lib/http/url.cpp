/*
 * Converts text to and from percent-encoding and splits query strings into name/value pairs. Both
 * decoders share one loop and differ only in how they treat "+", while both encoders test each
 * byte against a keep set and escape the rest. The three query parsers run the same splitter,
 * which collects the good pairs and reports the first fault; each caller decides whether that
 * fault discards the result. Nothing here holds state between calls except the pairs inside a
 * Values.
 */
#include "lib/http/url.hpp"

#include <algorithm>
#include <optional>

namespace http {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a digit IsHex has accepted: anything else falls through to the last line and yields a
// meaningless number.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

bool PathKeeps(unsigned char c) {
  if (IsUnreserved(c)) return true;
  switch (c) {
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
      return true;
    default:
      return false;
  }
}

// Decodes in one pass and never rescans its output, so "%2541" becomes "%41", not "A".
std::expected<std::string, std::string> Unescape(std::string_view s, bool plus_is_blank) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // The length test comes first so that both digit reads stay in range: "%4" has size 2, and 0
      // + 2 >= 2 rejects it.
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        std::string bad(s.substr(i, 3));
        return std::unexpected("invalid URL escape \"" + bad + "\"");
      }
      // For "%2f" this is 2 << 4 | 15 = 47, the byte "/".
      out.push_back(static_cast<char>(HexValue(s[i + 1]) << 4 | HexValue(s[i + 2])));
      i += 2;
    } else if (c == '+' && plus_is_blank) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Takes an unsigned byte so that the shift gives an index from 0 to 15 even for bytes above 127:
// 0xE9 becomes "%E9".
void AppendEscaped(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kUpperHex[c >> 4]);
  out.push_back(kUpperHex[c & 15]);
}

// Adds each well-formed piece of `raw` to `out`; gives the fault of the first malformed one.
std::optional<std::string> AddQueryPairs(std::string_view raw, Values& out,
                                         bool keepSemicolons = false) {
  std::optional<std::string> first_fault;
  while (!raw.empty()) {
    auto amp = raw.find('&');
    std::string_view piece = raw.substr(0, amp);
    // Without the npos test, npos + 1 would wrap to 0 and the last piece would be parsed forever.
    raw = amp == std::string_view::npos ? std::string_view{} : raw.substr(amp + 1);
    if (piece.empty()) continue;
    // Checked before decoding, so an escaped "%3B" is still accepted as data.
    if (!keepSemicolons && piece.find(';') != std::string_view::npos) {
      if (!first_fault) first_fault = "invalid semicolon separator in query";
      continue;
    }
    // Splitting precedes decoding, so "a%3D1=%26" gives the name "a=1" and the value "&". A piece
    // without "=" is a name with an empty value.
    auto eq = piece.find('=');
    auto name = QueryUnescape(piece.substr(0, eq));
    auto value =
        QueryUnescape(eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1));
    if (!name || !value) {
      if (!first_fault) first_fault = name ? value.error() : name.error();
      continue;
    }
    out.Add(std::move(*name), std::move(*value));
  }
  return first_fault;
}

}  // namespace

std::expected<std::string, std::string> PathUnescape(std::string_view s) {
  return Unescape(s, false);
}

std::expected<std::string, std::string> QueryUnescape(std::string_view s) {
  return Unescape(s, true);
}

std::string EscapePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    if (PathKeeps(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

// Walks `path` while `j` tracks the position in `raw`. Lower-case digits ("%2f") or an escaped
// byte that EscapePath keeps make it false.
bool IsCanonicalPathEncoding(std::string_view raw, std::string_view path) {
  std::size_t j = 0;
  for (unsigned char c : path) {
    if (PathKeeps(c)) {
      if (j >= raw.size() || static_cast<unsigned char>(raw[j]) != c) return false;
      ++j;
    } else {
      if (j + 3 > raw.size() || raw[j] != '%' || raw[j + 1] != kUpperHex[c >> 4] ||
          raw[j + 2] != kUpperHex[c & 15]) {
        return false;
      }
      j += 3;
    }
  }
  // Rejects leftover bytes in `raw` after `path` is used up.
  return j == raw.size();
}

std::string QueryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (IsUnreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

// The view points into the stored pair, so it must not outlive a change to this object. An empty
// result may also be a present but empty value; Has tells them apart.
std::string_view Values::Get(std::string_view name) const {
  for (const auto& [k, v] : pairs_) {
    if (k == name) return v;
  }
  return {};
}

bool Values::Has(std::string_view name) const {
  return std::any_of(pairs_.begin(), pairs_.end(), [&](const Pair& p) { return p.first == name; });
}

std::vector<std::string_view> Values::All(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [k, v] : pairs_) {
    if (k == name) out.push_back(v);
  }
  return out;
}

void Values::Add(std::string name, std::string value) {
  pairs_.emplace_back(std::move(name), std::move(value));
}

void Values::Append(const Values& other) {
  pairs_.insert(pairs_.end(), other.pairs_.begin(), other.pairs_.end());
}

std::expected<Values, std::string> ParseQuery(std::string_view raw) {
  Values out;
  // A fault drops the pairs already collected in `out`.
  if (auto fault = AddQueryPairs(raw, out)) return std::unexpected(std::move(*fault));
  return out;
}

std::expected<Values, std::string> ParseQueryKeepingSemicolons(std::string_view raw) {
  Values out;
  if (auto fault = AddQueryPairs(raw, out, true)) return std::unexpected(std::move(*fault));
  return out;
}

Values QueryValues(std::string_view raw) {
  Values out;
  // The returned fault is ignored on purpose: "a=1&b=%zz&c=3" yields a and c.
  AddQueryPairs(raw, out);
  return out;
}

}  // namespace http
