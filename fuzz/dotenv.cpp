// The .env reader: any text parses or fails with a message; parsed keys are never empty and
// never repeated.
#include <cstdint>
#include <set>
#include <string>

#include "fuzz/check.hpp"
#include "fuzz/split.hpp"
#include "lib/dotenv/dotenv.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = dotenv::Parse(fuzz::AsText(data, size));
  if (!parsed) {
    FUZZ_CHECK(!parsed.error().Message().empty());
    return 0;
  }
  std::set<std::string> keys;
  for (const auto& [key, value] : *parsed) {
    FUZZ_CHECK(!key.empty());
    FUZZ_CHECK(keys.insert(key).second);
  }
  return 0;
}
