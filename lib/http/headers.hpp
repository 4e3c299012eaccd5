#pragma once
// An ordered multimap of header fields whose names compare without regard to letter case.
// Not thread-safe; each request and response owns its own.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

// Whether a and b are the same apart from the case of ASCII letters. Inline: field lookups
// compare every name in the list, most of them of another length.
inline bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]) | 0x20;
    if (a[i] != b[i] && (x != (static_cast<unsigned char>(b[i]) | 0x20) || x < 'a' || x > 'z')) {
      return false;
    }
  }
  return true;
}

class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  Headers() = default;
  Headers(const Headers& other) : fields_(other.Fields().begin(), other.Fields().end()) {
    live_ = fields_.size();
  }
  Headers& operator=(const Headers& other) {
    if (this != &other) {
      Clear();
      for (const auto& [k, v] : other.Fields()) Add(k, v);
    }
    return *this;
  }
  Headers(Headers&& other) noexcept
      : fields_(std::move(other.fields_)), live_(std::exchange(other.live_, 0)) {
    other.fields_.clear();
  }
  Headers& operator=(Headers&& other) noexcept {
    fields_ = std::move(other.fields_);
    live_ = std::exchange(other.live_, 0);
    other.fields_.clear();
    return *this;
  }

  // The first value of `name`, or empty when absent.
  std::string_view Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  std::vector<std::string_view> Values(std::string_view name) const;
  // Replaces every value of `name` with one value (keeping the first field's position).
  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  void Del(std::string_view name);
  // Removes every field, keeping their room for the next ones: a list cleared and filled
  // again with fields of the same sizes allocates nothing.
  void Clear() { live_ = 0; }

  // Makes room for `n` fields, so that adding up to that many allocates only their text.
  void Reserve(std::size_t n) { fields_.reserve(n); }

  std::span<const Field> Fields() const { return {fields_.data(), live_}; }
  // The bytes the list holds, for removed fields too.
  std::size_t Room() const;
  bool Empty() const { return live_ == 0; }

 private:
  // Fields past live_ are removed ones, kept for the room their text had.
  std::vector<Field>::iterator LiveEnd() {
    return fields_.begin() + static_cast<std::ptrdiff_t>(live_);
  }
  // Ends the live fields at `first`; those behind it become spare room.
  void Truncate(std::vector<Field>::iterator first);

  std::vector<Field> fields_;
  std::size_t live_ = 0;
};

}  // namespace http
