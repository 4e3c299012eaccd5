#pragma once
// The contextual escaper. Internal to the engine: it decides, once and before any
// rendering, how every action's value must be escaped for the HTML context where it
// lands, and copies each template once per context it is called from.
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lib/tmpl/node.hpp"

namespace tmpl {

struct Prepared {
  std::vector<Tree> trees;                                  // TemplateNode::target indexes this
  std::map<std::string, std::size_t, std::less<>> entries;  // each template from element text
};

// Fails on the first template that calls an undefined one, whose branches end in
// different contexts, that places an action where no value can be made safe, or that
// does not end in element text.
std::expected<Prepared, std::string> EscapeAll(
    const std::map<std::string, Tree, std::less<>>& parsed);

}  // namespace tmpl
