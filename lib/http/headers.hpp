#pragma once
// An ordered multimap of header fields whose names compare without regard to letter case.
// Not thread-safe; each request and response owns its own.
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

  // The first value of `name`, or empty when absent.
  std::string_view Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  std::vector<std::string_view> Values(std::string_view name) const;
  // Replaces every value of `name` with one value (keeping the first field's position).
  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  void Del(std::string_view name);

  // Makes room for `n` fields, so that adding up to that many allocates only their text.
  void Reserve(std::size_t n) { fields_.reserve(n); }

  const std::vector<Field>& Fields() const { return fields_; }
  bool Empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

}  // namespace http
