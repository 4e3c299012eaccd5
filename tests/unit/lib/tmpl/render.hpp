#pragma once
// Test helpers: a small function table like the form pages use, and one-shot rendering.
#include <expected>
#include <string>
#include <string_view>

#include "lib/tmpl/template_set.hpp"

namespace tmpl_test {

// seq a b: the integers a..b; noteEq n v: n is not null and equals v; fail: always fails.
tmpl::Funcs TestFuncs();

// Parses `text` as "t", prepares and executes it on `data`; the first error otherwise.
std::expected<std::string, std::string> Render(std::string_view text, const tmpl::Value& data = {});

// `s` written `n` times.
std::string Repeat(std::string_view s, int n);

}  // namespace tmpl_test
