// Range headers: any header against any size gives ranges inside the representation or an
// error, and the multipart framing's announced length is the length it writes.
//
// Input: eight bytes of representation size, then the header.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/check.hpp"
#include "fuzz/split.hpp"
#include "lib/http/byte_ranges.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint64_t length = 0;
  std::size_t n = std::min<std::size_t>(size, sizeof length);
  std::memcpy(&length, data, n);
  std::string_view header = fuzz::AsText(data + n, size - n);

  auto ranges = http::ParseRange(header, length);
  if (!ranges) return 0;
  for (const auto& r : *ranges) {
    FUZZ_CHECK(r.length > 0);
    FUZZ_CHECK(r.start < length);
    FUZZ_CHECK(r.length <= length - r.start);
  }
  if (ranges->size() < 2 || ranges->size() > 64) return 0;
  http::ByteRangesFraming framing(std::string(60, 'b'), "text/plain", length);
  std::uint64_t written = framing.Closing().size();
  for (std::size_t i = 0; i < ranges->size(); ++i) {
    written += framing.PartHeader(i, (*ranges)[i]).size() + (*ranges)[i].length;
  }
  FUZZ_CHECK(framing.BodyLength(*ranges) == written);
  return 0;
}
