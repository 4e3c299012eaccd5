#pragma once
// The escaping functions that prepared actions apply to their values. Internal to the
// engine; all are pure and safe to call from any thread.
#include <string>
#include <string_view>
#include <vector>

#include "lib/tmpl/node.hpp"
#include "lib/tmpl/value.hpp"

namespace tmpl {

// Appends `v` to `out` through `chain` (not empty), first escaper first. A chain that
// starts with kJsVal turns the value into a script literal; every other escaper works on
// the value's text form.
void AppendEscaped(const std::vector<Esc>& chain, const Value& v, std::string& out);

// The value as a JavaScript literal: null, booleans and integers bare, texts quoted with
// < > & ' " U+2028 U+2029 and control characters as \u escapes, lists and records as JSON.
void AppendJsValue(const Value& v, std::string& out);

// One escaper applied to text.
void AppendEscapedText(Esc e, std::string_view s, std::string& out);

}  // namespace tmpl
