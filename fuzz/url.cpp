// Percent-decoding of paths: decoding never fails on its own canonical encoding, which
// gives back the same bytes, and the allocation-free canonical check agrees with it.
#include <cstdint>
#include <string>

#include "fuzz/check.hpp"
#include "fuzz/split.hpp"
#include "lib/http/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view raw = fuzz::AsText(data, size);
  std::string escaped = http::EscapePath(raw);
  auto back = http::PathUnescape(escaped);
  FUZZ_CHECK(back && *back == raw);
  FUZZ_CHECK(http::IsCanonicalPathEncoding(escaped, raw));

  if (auto path = http::PathUnescape(raw)) {
    FUZZ_CHECK(http::IsCanonicalPathEncoding(raw, *path) == (http::EscapePath(*path) == raw));
  } else {
    FUZZ_CHECK(raw.find('%') != std::string_view::npos);
  }
  return 0;
}
