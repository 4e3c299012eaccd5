#pragma once
// UTF-8 decoding and repair. Malformed input is reported one byte at a time: a bad lead byte,
// a truncated sequence, an overlong form, a surrogate or a value above U+10FFFF each count as
// one invalid byte, and decoding resumes at the next byte. Pure functions; thread-safe.
#include <cstddef>
#include <string>
#include <string_view>

namespace unicode {

inline constexpr char32_t kReplacementChar = U'\uFFFD';

struct Decoded {
  char32_t rune;      // the code point, or kReplacementChar when !valid
  std::size_t width;  // bytes consumed: 1 to 4 when valid, 1 for a malformed byte, 0 at end
  bool valid;
};

// Decodes the first code point of `s`. An empty `s` gives {kReplacementChar, 0, false}.
Decoded DecodeRune(std::string_view s);

// Appends the UTF-8 form of `r`; surrogates and values above U+10FFFF append U+FFFD.
void AppendRune(std::string& out, char32_t r);

// `s` with each malformed byte replaced by U+FFFD (one replacement per byte).
std::string ToValidUTF8(std::string_view s);

}  // namespace unicode
