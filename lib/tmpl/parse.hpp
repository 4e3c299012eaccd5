#pragma once
// Parses template text into trees. Internal to the engine.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tmpl/funcs.hpp"
#include "lib/tmpl/node.hpp"

namespace tmpl {

// The template `name` holding `text`, followed by every {{define}} inside it. Functions
// resolve against `funcs`, then the built-ins; `funcs` must outlive the trees. Errors
// read "template: <name>:<line>: <message>".
std::expected<std::vector<Tree>, std::string> ParseTemplates(std::string_view name,
                                                             std::string_view text,
                                                             const Funcs& funcs);

}  // namespace tmpl
