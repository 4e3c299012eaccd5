#pragma once
// Canonical decomposition and the general category that strips accents after it.
// Pure functions; thread-safe.
#include <string>
#include <string_view>

namespace unicode {

// The canonical decomposition (NFD) of `s`, canonically ordered. Each malformed byte of `s`
// becomes U+FFFD first.
std::string NFD(std::string_view s);

// True for characters of the general category Mn (nonspacing mark), such as U+0301.
bool IsNonspacingMark(char32_t r);

}  // namespace unicode
