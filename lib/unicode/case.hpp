#pragma once
// Simple (one code point to one code point) Unicode case mappings, without locale rules:
// U+00C4 lower-cases to U+00E4, U+0130 to U+0069, and "ß" is left as it is by ToUpperSimple.
// Pure functions; thread-safe.
#include <string>
#include <string_view>

namespace unicode {

char32_t ToLowerSimple(char32_t r);
char32_t ToUpperSimple(char32_t r);

// Maps every code point of `s`; each malformed byte becomes U+FFFD. The result may be shorter
// or longer in bytes than `s`.
std::string ToLowerSimple(std::string_view s);
std::string ToUpperSimple(std::string_view s);

}  // namespace unicode
