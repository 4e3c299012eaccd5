// The JSON request decoder: any body either decodes into the record or fails cleanly, and
// every text it stores is valid UTF-8.
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/check.hpp"
#include "fuzz/split.hpp"
#include "lib/json/decode.hpp"
#include "lib/unicode/utf8.hpp"

namespace {

bool ValidUTF8(std::string_view s) { return unicode::ToValidUTF8(s) == s; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body = fuzz::AsText(data, size);
  std::string text;
  bool flag = false;
  std::int64_t number = 0;
  std::optional<std::string> maybe_text;
  std::optional<std::int64_t> maybe_number;
  const json::Field fields[] = {
      {"texto", &text},        {"flag", &flag},         {"numero", &number},
      {"talvez", &maybe_text}, {"nota", &maybe_number},
  };
  if (json::DecodeObject(body, fields)) {
    FUZZ_CHECK(ValidUTF8(text));
    FUZZ_CHECK(!maybe_text || ValidUTF8(*maybe_text));
  }

  std::string_view rest = body;
  std::string_view a = fuzz::TakePart(rest);
  FUZZ_CHECK(json::EqualFold(a, rest) == json::EqualFold(rest, a));
  FUZZ_CHECK(json::EqualFold(a, a));
  return 0;
}
