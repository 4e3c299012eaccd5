/*
 * Checks the helper functions behind the panel: reading the page number, the pager links, dates in
 * São Paulo time, HTML escaping, the equal-length comparison and token generation. The tests are
 * independent of each other. One of them changes the process environment for a moment and puts it
 * back before it checks its result.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "internal/uzonps/painel/painel.hpp"
#include "internal/uzonps/painel/painel_page.hpp"
#include "lib/http/html_escape.hpp"

namespace {

// Builds a UTC instant, so the expected texts do not depend on the machine's own zone.
std::chrono::system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi) {
  using namespace std::chrono;
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi};
}

}  // namespace

TEST(PaginaDoParametro, ReadsALeadingInteger) {
  struct Case {
    std::string_view in;
    std::int64_t want;
  };
  // Blanks before the number and text after it are ignored, and a result below 1 becomes 1. A
  // number past the 64-bit maximum also gives 1 and is not cut down to the maximum.
  for (auto [in, want] :
       {Case{"3", 3}, Case{"0", 1}, Case{"-2", 1}, Case{"abc", 1}, Case{"7xyz", 7}, Case{"  +5", 5},
        Case{"", 1}, Case{"+", 1}, Case{"9223372036854775807", 9223372036854775807},
        Case{"9223372036854775808", 1}, Case{"99999999999999999999", 1},
        Case{"92233720368547758087", 1},  // once wrapped around to 7
        Case{"+-5", 1}, Case{"-9223372036854775808", 1}, Case{" \t12 ", 12}}) {
    EXPECT_EQ(uzonps::PaginaDoParametro(in), want) << in;
  }
}

TEST(MontarPainelHTML, PagerLinksAtTheEndsOfTheRange) {
  struct Case {
    std::int64_t pagina;
    std::string anterior, proxima;
  };
  // The links stop at 1 and at the 64-bit maximum, so neither pagina - 1 nor pagina + 1 leaves the
  // range: page 0 links to 1 both ways, and the last page links to itself as the next.
  for (const auto& [pagina, anterior, proxima] : {
           Case{1, "1", "2"},
           Case{0, "1", "1"},  // the page reporting a failed product list
           Case{9223372036854775807, "9223372036854775806", "9223372036854775807"},
       }) {
    std::string page = uzonps::BuildPainelHTML({.Produto = "p", .Pagina = pagina});
    EXPECT_NE(page.find("pagina=" + anterior + "\">Anterior"), std::string::npos) << pagina;
    EXPECT_NE(page.find("pagina=" + proxima + "\">Próxima"), std::string::npos) << pagina;
  }
}

TEST(FormatarDataPainel, SaoPauloWithOrWithoutZoneDatabase) {
  // 17:07 UTC is 14:07 in São Paulo, three hours behind; the day is written before the month.
  auto t = utc(2025, 3, 5, 17, 7);
  EXPECT_EQ(uzonps::formatarDataPainel(t), "05/03/2025 14:07");

  // setenv may invalidate the pointer getenv returned, so the value is copied first; after that,
  // old only tells whether the variable was set.
  const char* old = std::getenv("TZDIR");
  std::string saved = old ? old : "";
  setenv("TZDIR", "/nonexistent-zoneinfo", 1);
  auto fallback = uzonps::CarregarZonaPainel();
  if (old)
    setenv("TZDIR", saved.c_str(), 1);
  else
    unsetenv("TZDIR");
  EXPECT_EQ(uzonps::FormatarDataEm(t, fallback), "05/03/2025 14:07");
}

TEST(HtmlEscape, EscapesTheFiveCharactersAndNul) {
  // The length 21 is given because the text holds a NUL, where construction from a plain literal
  // would stop. The NUL comes out as U+FFFD.
  EXPECT_EQ(http::HtmlEscape(std::string("<a href=\"x\">'&'</a>\0z", 21)),
            "&lt;a href=&#34;x&#34;&gt;&#39;&amp;&#39;&lt;/a&gt;\uFFFDz");
}

TEST(IgualEmTempoConstante, NeedsSameLengthAndBytes) {
  EXPECT_TRUE(uzonps::IgualEmTempoConstante("abc", "abc"));
  EXPECT_FALSE(uzonps::IgualEmTempoConstante("abc", "abd"));
  EXPECT_FALSE(uzonps::IgualEmTempoConstante("abc", "ab"));
  EXPECT_FALSE(uzonps::IgualEmTempoConstante("", "a"));
}

TEST(GerarTokenPainel, Gives64LowercaseHexDigitsFreshEachTime) {
  std::string a = uzonps::gerarTokenPainel();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, uzonps::gerarTokenPainel());
}
