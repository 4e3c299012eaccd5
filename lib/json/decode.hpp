#pragma once
// Reading a JSON request body into a record, with our rules:
// - only the first JSON value of the body is read; whatever follows it is ignored;
// - the value must be an object, or null (which leaves the record as it is);
// - a key names a field by exact match first, else ignoring letter case (Unicode simple
//   case folding); keys that name no field are ignored, whatever their value;
// - when a key occurs twice, the later value wins;
// - null leaves a text, boolean or integer field unchanged and makes an optional absent;
// - a text field takes a string, a boolean field a boolean, an integer field an integer
//   literal within the signed 64-bit range (no fraction or exponent: 7.0 and 7e0 are
//   refused); any other value fails the whole decoding;
// - invalid UTF-8 inside strings becomes U+FFFD, one per bad byte, and an escaped UTF-16
//   surrogate without its partner becomes U+FFFD;
// - an empty or white-space body, malformed JSON or a value cut short fails.
// Pure function; thread-safe.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "lib/errors/error.hpp"

namespace json {

// Where one JSON key lands in a record.
struct Field {
  std::string_view name;
  std::variant<std::string*, bool*, std::int64_t*, std::optional<std::string>*,
               std::optional<std::int64_t>*>
      target;
};

// Fills the fields' targets from `body`. The targets may be partly written when it fails; the
// error says why ("cannot read string into nota", or the JSON syntax fault).
// A body cut off by a read error may be passed as read: a value cut short fails, a complete
// one followed by the cut succeeds.
std::expected<void, errors::Error> DecodeObject(std::string_view body,
                                                std::span<const Field> fields);

// True when `a` and `b` are equal under Unicode simple case folding.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace json
