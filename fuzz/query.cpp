// Query strings: parsing any text either gives pairs or an error, and a component written
// by QueryEscape reads back as itself, alone or as a pair; a text without ";" parses alike
// whether semicolons are kept or refused.
#include <cstdint>
#include <string>

#include "fuzz/check.hpp"
#include "fuzz/split.hpp"
#include "lib/http/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in = fuzz::AsText(data, size);
  auto recusando = http::ParseQuery(in);
  auto mantendo = http::ParseQueryKeepingSemicolons(in);
  if (in.find(';') == std::string_view::npos) {
    FUZZ_CHECK(recusando.has_value() == mantendo.has_value());
    FUZZ_CHECK(!recusando || recusando->Pairs() == mantendo->Pairs());
  }
  http::QueryUnescape(in);

  std::string_view rest = in;
  std::string_view name = fuzz::TakePart(rest);
  std::string escaped = http::QueryEscape(name);
  auto back = http::QueryUnescape(escaped);
  FUZZ_CHECK(back && *back == name);
  if (!name.empty()) {
    auto pair = http::ParseQuery(escaped + "=" + http::QueryEscape(rest));
    FUZZ_CHECK(pair && pair->Pairs().size() == 1);
    FUZZ_CHECK(pair->Get(name) == rest);
  }
  return 0;
}
