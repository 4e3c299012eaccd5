/*
 * Encodes values as JSON text the moment they are added and joins the pieces only when the text is
 * asked for. Object keeps pairs of plain key and encoded value, so keys are escaped on output;
 * Array keeps one growing string that lacks just its brackets. Strings in both go through
 * AppendQuoted, while Raw text is inserted unchecked.
 */
#include "lib/json/write.hpp"

#include <map>

#include "lib/unicode/utf8.hpp"

namespace json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Takes either the member vector or the sorted map, since both iterate as key and value pairs.
// Values are copied as they are because they were encoded on adding; quoting them here would
// escape them twice.
void AppendMembers(std::string& out, const auto& members) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out += ',';
    first = false;
    AppendQuoted(out, key);
    out += ':';
    out += value;
  }
  out += '}';
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  while (!s.empty()) {
    // Unsigned, because where char is signed a byte from 0x80 up would be negative and pass the
    // ASCII test below.
    const unsigned char b = s.front();
    if (b < 0x80) {
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          // Controls must be escaped; "<", ">" and "&" are escaped so that the text is safe
          // inside HTML.
          if (b < 0x20 || b == '<' || b == '>' || b == '&') {
            out += "\\u00";
            out += kHex[b >> 4];
            out += kHex[b & 0xf];
          } else {
            out += static_cast<char>(b);
          }
      }
      s.remove_prefix(1);
      continue;
    }
    const auto d = unicode::DecodeRune(s);
    if (!d.valid) {
      out += "\\ufffd";
    } else if (d.rune == 0x2028) {
      out += "\\u2028";  // line separators end a JavaScript string literal
    } else if (d.rune == 0x2029) {
      out += "\\u2029";
    } else {
      out.append(s.substr(0, d.width));
    }
    s.remove_prefix(d.width);
  }
  out += '"';
}

std::string Quote(std::string_view s) {
  std::string out;
  AppendQuoted(out, s);
  return out;
}

Object& Object::String(std::string_view key, std::string_view value) {
  members_.emplace_back(std::string(key), Quote(value));
  return *this;
}

Object& Object::Int(std::string_view key, std::int64_t value) {
  members_.emplace_back(std::string(key), std::to_string(value));
  return *this;
}

Object& Object::Bool(std::string_view key, bool value) {
  members_.emplace_back(std::string(key), value ? "true" : "false");
  return *this;
}

Object& Object::Raw(std::string_view key, std::string json) {
  members_.emplace_back(std::string(key), std::move(json));
  return *this;
}

std::string Object::Text() const {
  std::string out;
  AppendMembers(out, members_);
  return out;
}

std::string Object::SortedText() const {
  std::map<std::string, std::string> sorted;  // std::string orders bytes as unsigned
  // Walks in insertion order, so a repeated key ends with its last value; Text() writes such a key
  // twice.
  for (const auto& [key, value] : members_) sorted.insert_or_assign(key, value);
  std::string out;
  AppendMembers(out, sorted);
  return out;
}

Array& Array::String(std::string_view value) {
  // Even an empty string is stored as two quotes, so non-empty text here means an element came
  // before.
  if (!elements_.empty()) elements_ += ',';
  AppendQuoted(elements_, value);
  return *this;
}

Array& Array::Int(std::int64_t value) { return Raw(std::to_string(value)); }

Array& Array::Raw(std::string_view json) {
  if (!elements_.empty()) elements_ += ',';
  elements_ += json;
  return *this;
}

std::string Array::Text() const { return "[" + elements_ + "]"; }

}  // namespace json
