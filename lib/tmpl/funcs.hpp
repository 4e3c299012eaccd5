#pragma once
// The function table a template set is built with. Functions receive their evaluated
// arguments (a piped value comes last) and return a value or an error. They are
// called from every rendering thread at once, so they must be safe for concurrent use;
// pure functions are.
#include <expected>
#include <functional>
#include <map>
#include <span>
#include <string>

#include "lib/errors/error.hpp"
#include "lib/tmpl/value.hpp"

namespace tmpl {

using Func = std::function<std::expected<Value, errors::Error>(std::span<const Value>)>;
using Funcs = std::map<std::string, Func, std::less<>>;

}  // namespace tmpl
