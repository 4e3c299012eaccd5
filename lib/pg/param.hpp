#pragma once
// A bound statement parameter ($1, $2, ...), sent to the server as text or as NULL.
//
// Implicit constructors let calls read `pool->Exec(ctx, sql, {id, nota, true, std::nullopt})`.
// Text is sent unchanged (an empty text stays empty, never NULL); integers go in decimal,
// booleans as "true"/"false"; an absent optional is NULL.
#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace pg {

class Param {
 public:
  Param(std::nullopt_t) {}
  Param(std::string_view s) : text_(std::string(s)) {}
  Param(const std::string& s) : text_(s) {}
  Param(std::string&& s) : text_(std::move(s)) {}
  Param(const char* s) : text_(std::string(s)) {}
  template <std::same_as<bool> B>
  Param(B b) : text_(b ? "true" : "false") {}
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) Param(I i)
      : text_(std::to_string(i)) {}
  template <typename T>
  Param(const std::optional<T>& v) {
    if (v) *this = Param(*v);
  }

  // The text sent, or nullopt for NULL.
  const std::optional<std::string>& Text() const { return text_; }

 private:
  std::optional<std::string> text_;
};

}  // namespace pg
