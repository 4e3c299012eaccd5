/*
 * Tests the panel's page rendering and the small helpers around it: labels for months and dates,
 * escaping, comparison of secrets and token making. Two settings here belong to the whole process,
 * the template set and the service zone. A test that renders must load the templates first, and
 * one that changes the zone must put it back, or later tests in the same run would see it.
 */
#include <gtest/gtest.h>

#include "internal/contratos/zona.hpp"
#include "internal/uzonps/painel/cripto.hpp"
#include "internal/uzonps/painel/paginas_painel.hpp"
#include "internal/uzonps/painel/painel.hpp"
#include "internal/uzonps/painel/painel_page.hpp"
#include "lib/http/html_escape.hpp"
#include "lib/http/testing/recorder.hpp"

namespace {

// Builds the instant from calendar parts in UTC, so that the expected texts do not depend on the
// zone of the machine.
std::chrono::system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi) {
  using namespace std::chrono;
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi};
}

void CarregarTemplates() {
  // The path starts at the source tree, so the tests find the templates from any working
  // directory.
  auto set = uzonps::ParsePainelTemplates(std::string(NPS_SOURCE_DIR) + "/web/templates");
  ASSERT_TRUE(set) << set.error().Message();
  uzonps::SetPainelTemplates(std::make_shared<const tmpl::TemplateSet>(std::move(*set)));
}

}  // namespace

TEST(BuildPainelHTML, PagerLinksAtTheEndsOfTheRange) {
  CarregarTemplates();
  struct Case {
    std::int64_t pagina;
    std::string anterior, proxima;
  };
  // The links stop at both ends. Page 1 has itself as the previous one, and the largest 64-bit
  // number has itself as the next, where adding one would overflow. Page 0 gives 1 both ways.
  for (const auto& [pagina, anterior, proxima] : {
           Case{1, "1", "2"},
           Case{0, "1", "1"},  // the page reporting a failed product list
           Case{9223372036854775807, "9223372036854775806", "9223372036854775807"},
       }) {
    std::string page = uzonps::BuildPainelHTML({.Produto = "p", .Pagina = pagina}).value();
    // The quote and label after the number pin its end, so a link to page 10 cannot pass for page
    // 1.
    EXPECT_NE(page.find("pagina=" + anterior + "\">Anterior"), std::string::npos) << pagina;
    EXPECT_NE(page.find("pagina=" + proxima + "\">Próxima"), std::string::npos) << pagina;
  }
}

TEST(NomeDoMes, WritesTheMonthsName) {
  // What is not a real month comes back unchanged: month 13, a letter among the digits, or no date
  // at all.
  for (auto [mes, nome] : {std::pair{"2026-12", "dez/2026"}, std::pair{"2025-01", "jan/2025"},
                           std::pair{"2025-13", "2025-13"}, std::pair{"<m>", "<m>"},
                           std::pair{"2025-1x", "2025-1x"}}) {
    EXPECT_EQ(uzonps::NomeDoMes(mes), nome) << mes;
  }
}

TEST(WritePagina, AFailedRenderingIsAClean500) {
  http::testing::ResponseRecorder w;
  // The exact body below shows that the cause, "boom", is not sent to the client.
  uzonps::WritePagina(w, "painel", std::unexpected(errors::Error("boom")));
  EXPECT_EQ(w.Status(), 500);
  EXPECT_EQ(w.Body(), "erro ao renderizar");
  EXPECT_EQ(w.Sent().Get("Content-Type"), "text/html; charset=utf-8");
}

TEST(ParsePainelTemplates, NeedsThePanelFiles) {
  EXPECT_FALSE(uzonps::ParsePainelTemplates("/nonexistent-templates"));
}

TEST(FormatarDataPainel, LocalTimeInTheServiceZone) {
  auto t = utc(2025, 3, 5, 17, 7);
  // 17:07 UTC is 14:07 at three hours behind; in Tokyo, nine ahead, it is 02:07 of the next day,
  // so the date has to move with the hour.
  EXPECT_EQ(uzonps::formatarDataPainel(t), "05/03/2025 14:07");
  ASSERT_TRUE(contratos::SetZona("Asia/Tokyo"));
  EXPECT_EQ(uzonps::formatarDataPainel(t), "06/03/2025 02:07");
  ASSERT_TRUE(contratos::SetZona(contratos::kZonaPadrao));
}

TEST(HtmlEscape, EscapesTheFiveCharactersAndNul) {
  // The length of 21 keeps the NUL and the z after it. The NUL becomes U+FFFD and is not dropped.
  EXPECT_EQ(http::HtmlEscape(std::string("<a href=\"x\">'&'</a>\0z", 21)),
            "&lt;a href=&#34;x&#34;&gt;&#39;&amp;&#39;&lt;/a&gt;\uFFFDz");
}

TEST(IgualEmTempoConstante, NeedsSameLengthAndBytes) {
  EXPECT_TRUE(uzonps::IgualEmTempoConstante("abc", "abc"));
  EXPECT_FALSE(uzonps::IgualEmTempoConstante("abc", "abd"));
  EXPECT_FALSE(uzonps::IgualEmTempoConstante("abc", "ab"));
  EXPECT_FALSE(uzonps::IgualEmTempoConstante("", "a"));
  EXPECT_TRUE(uzonps::IgualEmTempoConstante("", ""));
  // A comparison that walked only the shorter text would call these two equal.
  EXPECT_FALSE(uzonps::IgualEmTempoConstante(std::string(1000, 'a'), "a"));
}

TEST(GerarTokenPainel, Gives64LowercaseHexDigitsFreshEachTime) {
  std::string a = uzonps::gerarTokenPainel();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, uzonps::gerarTokenPainel());
}
