#pragma once
// The function table a template set is built with. Functions receive their evaluated
// arguments (a piped value comes last) and return a value or an error text. They are
// called from every rendering thread at once, so they must be safe for concurrent use;
// pure functions are.
#include <expected>
#include <functional>
#include <map>
#include <span>
#include <string>

#include "lib/tmpl/value.hpp"

namespace tmpl {

using Func = std::function<std::expected<Value, std::string>(std::span<const Value>)>;
using Funcs = std::map<std::string, Func, std::less<>>;

}  // namespace tmpl
