#include "lib/unicode/space.hpp"

#include "lib/unicode/utf8.hpp"

namespace unicode {

bool IsWhiteSpace(char32_t r) {
  switch (r) {
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return (r >= 0x0009 && r <= 0x000D) || (r >= 0x2000 && r <= 0x200A);
  }
}

namespace {

// Width of a White_Space character that ends `s`, or 0.
std::size_t TrailingSpaceWidth(std::string_view s) {
  // A code point is at most 4 bytes; try each start that could end exactly at the end.
  for (std::size_t w = 1; w <= 4 && w <= s.size(); ++w) {
    const Decoded d = DecodeRune(s.substr(s.size() - w));
    if (d.valid && d.width == w) return IsWhiteSpace(d.rune) ? w : 0;
  }
  return 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    const Decoded d = DecodeRune(s);
    if (!d.valid || !IsWhiteSpace(d.rune)) break;
    s.remove_prefix(d.width);
  }
  while (const std::size_t w = TrailingSpaceWidth(s)) s.remove_suffix(w);
  return s;
}

}  // namespace unicode
