#pragma once
// Runs prepared templates. Internal to the engine. Reads the prepared trees only, so any
// number of threads may execute the same Prepared at once.
#include <cstddef>
#include <expected>
#include <string>

#include "lib/tmpl/escape.hpp"
#include "lib/tmpl/value.hpp"

namespace tmpl {

// Appends the output of p.trees[index] run on `data` to `out`; on failure `out` may
// hold part of it.
std::expected<void, std::string> ExecuteTree(const Prepared& p, std::size_t index,
                                             const Value& data, std::string& out);

}  // namespace tmpl
