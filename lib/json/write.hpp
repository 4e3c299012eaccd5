#pragma once
// JSON output with our rules: compact (no spaces), strings escaped as JSON requires plus
// "<", ">" and "&" as \u003c, \u003e, \u0026 and U+2028, U+2029 as \u2028, \u2029; each
// invalid UTF-8 byte becomes \ufffd. Pure functions; an Object or an Array is used by one
// thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json {

// `s` as a JSON string, quotes included.
std::string Quote(std::string_view s);
void AppendQuoted(std::string& out, std::string_view s);

// Builds one JSON object member by member. Text() writes the members in the order they were
// added (records: declaration order); SortedText() writes them in ascending byte order of
// their keys, a key added twice keeping its last value (plain key-value objects).
class Object {
 public:
  Object& String(std::string_view key, std::string_view value);
  Object& Int(std::string_view key, std::int64_t value);
  Object& Bool(std::string_view key, bool value);
  // `json` must already be one encoded JSON value.
  Object& Raw(std::string_view key, std::string json);

  std::string Text() const;
  std::string SortedText() const;

 private:
  std::vector<std::pair<std::string, std::string>> members_;  // key, encoded value
};

// Builds one JSON array element by element, in the order they were added.
class Array {
 public:
  Array& String(std::string_view value);
  Array& Int(std::int64_t value);
  // `json` must already be one encoded JSON value.
  Array& Raw(std::string_view json);

  std::string Text() const;

 private:
  std::string elements_;  // encoded, comma-separated
};

}  // namespace json
