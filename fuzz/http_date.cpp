// HTTP dates: any text parses to a valid instant or to nothing; dates the clock can hold
// format back to the same second; and the conditional-request checks accept any of them.
#include <chrono>
#include <cstdint>
#include <string>

#include "fuzz/check.hpp"
#include "fuzz/split.hpp"
#include "lib/http/headers.hpp"
#include "lib/http/http_date.hpp"
#include "lib/http/preconditions.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace std::chrono;
  std::string_view text = fuzz::AsText(data, size);
  if (auto t = http::ParseHTTPDate(text)) {
    year y = year_month_day{floor<days>(*t)}.year();
    FUZZ_CHECK(y >= year{0} && y <= year{9999});
    if (y >= year{1678} && y <= year{2261}) {
      FUZZ_CHECK(http::ParseHTTPDate(http::FormatHTTPDate(*t)) == *t);
    }
  }

  const http::Validators v{.etag = "\"v1\"",
                           .modified = system_clock::time_point(seconds(1700000000))};
  for (std::string_view name : {"If-Modified-Since", "If-Unmodified-Since"}) {
    http::Headers h;
    h.Add(name, text);
    http::CheckPreconditions("GET", h, v);
  }
  http::Headers h;
  h.Add("If-Range", text);
  http::IfRangeHolds("GET", h, v);
  return 0;
}
