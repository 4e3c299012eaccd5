/*
 * Decodes, encodes and repairs UTF-8. DecodeRune alone judges what is valid; ToValidUTF8 loops
 * over it, copying good sequences unchanged and writing U+FFFD for bad bytes. That loop ends
 * because a non-empty input always yields a width of at least 1.
 */
#include "lib/unicode/utf8.hpp"

namespace unicode {

namespace {

// The width stays 1 however long the lead byte said the sequence was, so the byte after it is
// tried as a lead of its own.
constexpr Decoded kBad{kReplacementChar, 1, false};

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

Decoded DecodeRune(std::string_view s) {
  if (s.empty()) return {kReplacementChar, 0, false};
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1, true};

  std::size_t width;
  char32_t r;
  // The second byte's allowed range excludes overlong forms, surrogates and values past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    width = 2;
    r = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    width = 3;
    r = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    // ED A0 80 would give U+D800, the first surrogate, so the second byte must stay below A0.
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    width = 4;
    r = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return kBad;
  }
  if (s.size() < width) return kBad;
  const auto b1 = static_cast<unsigned char>(s[1]);
  if (b1 < lo || b1 > hi) return kBad;
  // Each further byte adds six bits. E2 82 AC starts as 0x2, becomes 0x82 here and 0x20AC, the
  // euro sign, in the loop.
  r = (r << 6) | (b1 & 0x3F);
  for (std::size_t i = 2; i < width; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (!IsContinuation(b)) return kBad;
    r = (r << 6) | (b & 0x3F);
  }
  return {r, width, true};
}

void AppendRune(std::string& out, char32_t r) {
  if ((r >= 0xD800 && r <= 0xDFFF) || r > 0x10FFFF) r = kReplacementChar;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  // Only a starting size: each malformed byte grows to the three bytes of U+FFFD.
  out.reserve(s.size());
  while (!s.empty()) {
    const Decoded d = DecodeRune(s);
    if (d.valid) {
      out.append(s.substr(0, d.width));
    } else {
      AppendRune(out, kReplacementChar);
    }
    s.remove_prefix(d.width);
  }
  return out;
}

}  // namespace unicode
