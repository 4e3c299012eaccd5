// The Markdown renderer: any document renders or fails with a message, and no raw HTML or
// script URL gets through into the page.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "fuzz/check.hpp"
#include "fuzz/split.hpp"
#include "lib/markdown/to_html.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto html = markdown::ToHTML(fuzz::AsText(data, size));
  if (!html) return 0;
  std::string lower = *html;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  FUZZ_CHECK(lower.find("<script") == std::string::npos);
  FUZZ_CHECK(lower.find("<iframe") == std::string::npos);
  FUZZ_CHECK(lower.find("href=\"javascript:") == std::string::npos);
  FUZZ_CHECK(lower.find("src=\"javascript:") == std::string::npos);
  return 0;
}
