#pragma once
// Unicode White_Space: U+0009-000D, U+0020, U+0085, U+00A0, U+1680, U+2000-200A, U+2028,
// U+2029, U+202F, U+205F and U+3000. Pure functions; thread-safe.
#include <string_view>

namespace unicode {

bool IsWhiteSpace(char32_t r);

// `s` without leading and trailing White_Space characters; a malformed byte is not white
// space, so trimming stops at it. The result views `s`.
std::string_view TrimSpace(std::string_view s);

}  // namespace unicode
