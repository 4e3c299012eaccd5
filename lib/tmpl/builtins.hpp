#pragma once
// The functions every template may call without a table entry. Internal to the engine.
// "and" and "or" stop at the first deciding argument, so the executor evaluates them
// itself; CallBuiltin covers the rest.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/tmpl/node.hpp"
#include "lib/tmpl/value.hpp"

namespace tmpl {

std::optional<Builtin> FindBuiltin(std::string_view name);

std::expected<Value, std::string> CallBuiltin(Builtin b, std::span<const Value> args);

}  // namespace tmpl
