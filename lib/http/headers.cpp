/*
 * Looks up and edits header fields in a vector whose first live_ elements are current. Lookups go
 * through Fields() and edits stop at LiveEnd(), so removed fields stay out of sight while their
 * strings keep their buffers for Add to refill.
 */
#include "lib/http/headers.hpp"

#include <algorithm>

namespace http {

std::string_view Headers::Get(std::string_view name) const {
  for (const auto& [k, v] : Fields()) {
    if (EqualFold(k, name)) return v;
  }
  return {};
}

bool Headers::Has(std::string_view name) const {
  return std::ranges::any_of(Fields(), [&](const Field& f) { return EqualFold(f.first, name); });
}

std::vector<std::string_view> Headers::Values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [k, v] : Fields()) {
    if (EqualFold(k, name)) out.push_back(v);
  }
  return out;
}

void Headers::Set(std::string_view name, std::string_view value) {
  const auto named = [&](const Field& f) { return EqualFold(f.first, name); };
  auto it = std::find_if(fields_.begin(), LiveEnd(), named);
  if (it == LiveEnd()) {
    Add(name, value);
    return;
  }
  it->second.assign(value);
  // Later duplicates go, and the fields between them move up in order: setting A in A, B, A, C
  // leaves A, B, C with live_ at 3.
  Truncate(std::remove_if(std::next(it), LiveEnd(), named));
}

void Headers::Add(std::string_view name, std::string_view value) {
  // Reuses a removed field, whose strings may already have the capacity.
  if (live_ < fields_.size()) {
    fields_[live_].first.assign(name);
    fields_[live_].second.assign(value);
  } else {
    fields_.emplace_back(std::string(name), std::string(value));
  }
  ++live_;
}

void Headers::Del(std::string_view name) {
  Truncate(std::remove_if(fields_.begin(), LiveEnd(),
                          [&](const Field& f) { return EqualFold(f.first, name); }));
}

std::size_t Headers::Room() const {
  std::size_t n = fields_.capacity() * sizeof(Field);
  // Walks fields_, not Fields(), to count removed fields too.
  for (const auto& [k, v] : fields_) n += k.capacity() + v.capacity();
  return n;
}

void Headers::Truncate(std::vector<Field>::iterator first) {
  live_ = static_cast<std::size_t>(first - fields_.begin());
}

}  // namespace http
