#pragma once
// The values that templates see: null, bool, 64-bit integer, text, list, record and trusted
// text.
// A record keeps its fields in the order they were given; callers convert their own
// records into one (an absent optional becomes null). Values are plain data: copying
// one copies everything it holds, and a const Value may be read from many threads.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tmpl {

class Value;
struct Field;
using List = std::vector<Value>;
using Record = std::vector<Field>;

// Markup or a URL the program built itself for the very spot where a template writes it (a
// chart, a link whose query it encoded): written there as it is, never escaped, except in
// script contexts, where it is a text like any other. Never wrap text from outside in it.
struct Trusted {
  std::string text;
  friend bool operator==(const Trusted&, const Trusted&) = default;
};

class Value {
 public:
  enum class Kind { kNull, kBool, kInt, kText, kList, kRecord, kTrusted };

  // Defined below Field: the variant needs Field complete to build or destroy a Record.
  Value();
  Value(std::nullptr_t);
  Value(bool b);
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T i);
  Value(std::string s);
  Value(std::string_view s);
  Value(const char* s);
  Value(char) = delete;  // a character is neither a number nor a text here
  Value(List l);
  Value(Record r);
  Value(Trusted t);
  template <class T>
  Value(std::optional<T> o);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool IsNull() const { return kind() == Kind::kNull; }

  // The accessors require the matching kind.
  bool AsBool() const { return std::get<bool>(v_); }
  std::int64_t AsInt() const { return std::get<std::int64_t>(v_); }
  const std::string& AsText() const { return std::get<std::string>(v_); }
  const List& AsList() const { return std::get<List>(v_); }
  const Record& AsRecord() const { return std::get<Record>(v_); }
  const std::string& AsTrusted() const { return std::get<Trusted>(v_).text; }

  // The field named `name` of a record, or nullptr (also when this is not a record).
  const Value* Find(std::string_view name) const;

  // Truth as conditions see it: null, false, 0, empty text (trusted or not) and empty list are
  // false; every record is true.
  bool Truthy() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, bool, std::int64_t, std::string, List, Record, Trusted> v_;
};

struct Field {
  std::string name;
  Value value;
  friend bool operator==(const Field&, const Field&) = default;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : v_(b) {}
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value::Value(T i)
    : v_(static_cast<std::int64_t>(i)) {}
inline Value::Value(std::string s) : v_(std::move(s)) {}
inline Value::Value(std::string_view s) : v_(std::string(s)) {}
inline Value::Value(const char* s) : v_(std::string(s)) {}
inline Value::Value(List l) : v_(std::move(l)) {}
inline Value::Value(Record r) : v_(std::move(r)) {}
inline Value::Value(Trusted t) : v_(std::move(t)) {}
template <class T>
Value::Value(std::optional<T> o) {
  if (o) *this = Value(std::move(*o));
}

// The kind's name for error messages ("null", "bool", "int", "text", "list", "record").
std::string_view KindName(Value::Kind k);

// Text form before escaping: null is empty, lists print as "[a b]", records as "{a b}".
void AppendText(const Value& v, std::string& out);
std::string ToText(const Value& v);

}  // namespace tmpl
