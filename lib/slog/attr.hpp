#pragma once
// One key=value attribute of a log record. Values are integers, booleans or text; an
// error is logged as its message text.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace slog {

struct Attr {
  std::string key;
  std::variant<std::int64_t, std::uint64_t, bool, std::string> value;
};

inline Attr Int(std::string_view key, std::int64_t v) { return {std::string(key), v}; }
inline Attr Uint(std::string_view key, std::uint64_t v) { return {std::string(key), v}; }
inline Attr Bool(std::string_view key, bool v) { return {std::string(key), v}; }
inline Attr String(std::string_view key, std::string_view v) {
  return {std::string(key), std::string(v)};
}
// The attribute "err" holding an error's message.
inline Attr Err(std::string_view message) { return String("err", message); }

}  // namespace slog
