#include "lib/unicode/case.hpp"

#include <utf8proc.h>

#include "lib/unicode/utf8.hpp"

namespace unicode {

namespace {

template <char32_t (*Map)(char32_t)>
std::string MapRunes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const Decoded d = DecodeRune(s);
    AppendRune(out, d.valid ? Map(d.rune) : kReplacementChar);
    s.remove_prefix(d.width);
  }
  return out;
}

}  // namespace

char32_t ToLowerSimple(char32_t r) {
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r)));
}

char32_t ToUpperSimple(char32_t r) {
  // utf8proc maps U+00DF to U+1E9E, but the simple mapping of U+00DF is empty (itself); this is
  // the only code point where its table departs from the Unicode simple mappings.
  if (r == U'\u00DF') return r;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(r)));
}

std::string ToLowerSimple(std::string_view s) {
  return MapRunes<static_cast<char32_t (*)(char32_t)>(&ToLowerSimple)>(s);
}

std::string ToUpperSimple(std::string_view s) {
  return MapRunes<static_cast<char32_t (*)(char32_t)>(&ToUpperSimple)>(s);
}

}  // namespace unicode
