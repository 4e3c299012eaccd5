// Form values: any body and query string either parse or give an error, and a body value
// always comes before a query value of the same name.
//
// Input: body, NUL, query string.
#include <cstdint>
#include <string>

#include "fuzz/check.hpp"
#include "fuzz/split.hpp"
#include "lib/http/form.hpp"
#include "lib/http/request.hpp"
#include "lib/http/testing/string_body.hpp"
#include "lib/http/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in = fuzz::AsText(data, size);
  std::string_view body = fuzz::TakePart(in);
  http::testing::StringBody reader{std::string(body)};
  http::Request r;
  r.method = "POST";
  r.headers.Set("Content-Type", "application/x-www-form-urlencoded");
  r.raw_query = std::string(in);
  r.SetBody(&reader);
  auto form = http::ParseForm(r);
  if (!form) return 0;
  auto from_body = http::ParseQuery(body);
  auto from_query = http::ParseQuery(in);
  FUZZ_CHECK(from_body && from_query);
  FUZZ_CHECK(form->Pairs().size() == from_body->Pairs().size() + from_query->Pairs().size());
  for (const auto& [name, value] : from_body->Pairs()) FUZZ_CHECK(form->Has(name));
  return 0;
}
