/*
 * Collects parsed trees by name, then turns them all at once into the escaped form that Execute
 * reads. The optional `prepared` separates the two phases: while it is empty Parse works and
 * Execute refuses, and once it is filled the reverse holds.
 */
#include "lib/tmpl/template_set.hpp"

#include <map>
#include <optional>

#include <fmt/format.h>

#include "lib/tmpl/escape.hpp"
#include "lib/tmpl/exec.hpp"
#include "lib/tmpl/parse.hpp"

namespace tmpl {

// Lives on the heap so that moving a TemplateSet moves only the pointer, and the addresses the
// trees hold into `funcs` stay good.
struct TemplateSet::State {
  Funcs funcs;  // parsed trees point into it
  std::map<std::string, Tree, std::less<>> parsed;
  std::optional<Prepared> prepared;
};

TemplateSet::TemplateSet(Funcs funcs) : s_(std::make_unique<State>()) {
  s_->funcs = std::move(funcs);
}
TemplateSet::~TemplateSet() = default;
TemplateSet::TemplateSet(TemplateSet&&) noexcept = default;
TemplateSet& TemplateSet::operator=(TemplateSet&&) noexcept = default;

std::expected<void, errors::Error> TemplateSet::Parse(std::string_view name,
                                                      std::string_view text) {
  if (s_->prepared) return std::unexpected(errors::Error("template set is already prepared"));
  auto trees = ParseTemplates(name, text, s_->funcs);
  if (!trees) return std::unexpected(errors::Error(trees.error()));
  // Every name is checked before the first is stored, so a clash on the third tree does not leave
  // the first two behind.
  for (const Tree& t : *trees) {
    if (s_->parsed.contains(t.name)) {
      return std::unexpected(errors::Error(
          fmt::format("template: {}: template \"{}\" is already defined", name, t.name)));
    }
  }
  for (Tree& t : *trees) {
    // Copied beforehand because the tree, its name included, is moved from in the emplace.
    std::string key = t.name;
    s_->parsed.emplace(std::move(key), std::move(t));
  }
  return {};
}

std::expected<void, errors::Error> TemplateSet::Prepare() {
  if (s_->prepared) return {};
  auto p = EscapeAll(s_->parsed);
  if (!p) return std::unexpected(errors::Error(p.error()));
  s_->prepared = std::move(*p);
  return {};
}

std::expected<void, errors::Error> TemplateSet::Execute(std::string_view name, const Value& data,
                                                        std::string& out) const {
  if (!s_->prepared) return std::unexpected(errors::Error("template set is not prepared"));
  auto it = s_->prepared->entries.find(name);
  if (it == s_->prepared->entries.end()) {
    return std::unexpected(ErrNoTemplate.Wrap(fmt::format("template \"{}\"", name)));
  }
  // A run that fails midway is cut back to this length: with 10 bytes already in `out` and 30
  // written before the error, the 10 remain.
  size_t mark = out.size();
  auto r = ExecuteTree(*s_->prepared, it->second, data, out);
  if (r) return {};
  out.resize(mark);
  return std::unexpected(errors::Error(r.error()));
}

}  // namespace tmpl
