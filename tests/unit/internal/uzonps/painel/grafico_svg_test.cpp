/*
 * Checks the SVG of two charts by searching the text and counting fragments, without parsing it.
 * Mes builds a month from score and count pairs, and Y formats a height with the chart's own
 * geometry, so expected coordinates follow that geometry. The axis test ties both ends of the
 * scale to literal numbers, which keeps the other tests from merely agreeing with a wrong scale.
 */
#include "internal/uzonps/painel/grafico_svg.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

using uzonps::GeometriaTendencia;

contratos::MesAnalise Mes(std::string mes, std::vector<std::pair<int, int>> notas) {
  contratos::MesAnalise m{.Mes = std::move(mes)};
  // The score itself is the index into N, and counts add up if a score is listed twice.
  for (auto [nota, vezes] : notas) m.Notas.N[nota] += vezes;
  return m;
}

int Conta(const std::string& s, std::string_view what) {
  int n = 0;
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

std::string Y(double nps) { return fmt::format("{:.1f}", GeometriaTendencia::Y(nps)); }

TEST(GraficoTendencia, FixedAxisWithAZeroLineAndAccessibleNames) {
  const std::string svg = uzonps::GraficoTendencia({});
  EXPECT_NE(svg.find("role=\"img\""), std::string::npos);
  EXPECT_NE(svg.find("<title id=\"tendencia-t\">NPS mês a mês</title>"), std::string::npos);
  EXPECT_NE(svg.find("<desc id=\"tendencia-d\">"), std::string::npos);
  for (int v : {-100, -50, 0, 50, 100}) {
    EXPECT_NE(svg.find(fmt::format(">{}</text>", v)), std::string::npos) << v;
  }
  // 100 at the top, -100 at the bottom, the zero line halfway.
  EXPECT_EQ(Y(100), "12.0");
  EXPECT_EQ(Y(-100), "212.0");
  EXPECT_NE(svg.find("class=\"zero\" x1=\"44.0\" y1=\"" + Y(0) + "\""), std::string::npos);
  EXPECT_EQ(Conta(svg, "<circle"), 0);
}

TEST(GraficoTendencia, MonthsWithoutAnswersBreakTheLine) {
  // January scores 100. February has one promoter and one detractor, (1 - 1) / 2 = 0, and April
  // has only neutral sevens, also 0. A true zero gets a point; a month without answers gets none.
  const std::string svg = uzonps::GraficoTendencia({
      Mes("2025-01", {{9, 1}}),
      Mes("2025-02", {{9, 1}, {1, 1}}),
      Mes("2025-03", {}),  // no answers: no point, no bar, and not zero
      Mes("2025-04", {{7, 2}}),
  });
  EXPECT_EQ(Conta(svg, "<circle"), 3);
  // Narrowed to the first path element, so that an M in the title or labels is not counted as a
  // move command.
  const auto d = svg.substr(svg.find("<path d=\""));
  EXPECT_EQ(Conta(d.substr(0, d.find('>')), "M"), 2);  // two pieces of line
  // January to February is the only segment. March breaks the line, so April starts again with its
  // own M.
  EXPECT_EQ(Conta(d.substr(0, d.find('>')), " L"), 1);
  EXPECT_EQ(Conta(svg, "2025-03: NPS"), 0);
  EXPECT_NE(svg.find("Meses sem respostas ficam em branco."), std::string::npos);
  EXPECT_NE(svg.find("cy=\"" + Y(0) + "\""), std::string::npos);  // 2025-02 and 2025-04
}

TEST(GraficoTendencia, OneMonthAllDetractorsOrAllPromoters) {
  for (auto [nota, nps, cor] : {std::tuple{3, -100, "#c0392b"}, std::tuple{10, 100, "#1e8449"}}) {
    const std::string svg = uzonps::GraficoTendencia({Mes("2025-05", {{nota, 4}})});
    EXPECT_EQ(Conta(svg, "<circle"), 1);
    EXPECT_NE(svg.find("cy=\"" + Y(nps) + "\""), std::string::npos) << nps;
    // Searches the whole SVG, so a label containing a space and a capital L would also fail this
    // check.
    EXPECT_EQ(svg.find(" L"), std::string::npos);  // a single point, no segment
    EXPECT_EQ(Conta(svg, "<rect"), 1);             // one full-height bar in its group's colour
    // 200.0 is the full distance from 12.0 to 212.0: with all answers in one group, its bar fills
    // the plot.
    EXPECT_NE(svg.find("height=\"200.0\" fill=\"" + std::string(cor) + "\""), std::string::npos);
    EXPECT_NE(svg.find("05/25"), std::string::npos);
  }
}

TEST(GraficoDistribuicao, OneBarPerScoreColouredByGroup) {
  contratos::ContagemNotas n;
  n.N[1] = 2;
  n.N[8] = 1;
  n.N[10] = 4;
  const std::string svg = uzonps::GraficoDistribuicao(n);
  // Scores without answers still get a bar element. By group that is 1 to 6, 7 to 8 and 9 to 10,
  // hence the counts 6, 2 and 2 below.
  EXPECT_EQ(Conta(svg, "<rect"), 10);
  EXPECT_EQ(Conta(svg, "fill=\"#c0392b\""), 6);
  EXPECT_EQ(Conta(svg, "fill=\"#b7950b\""), 2);
  EXPECT_EQ(Conta(svg, "fill=\"#1e8449\""), 2);
  EXPECT_NE(svg.find("height=\"140.0\" fill=\"#1e8449\""), std::string::npos);  // the largest
  EXPECT_NE(svg.find("<title id=\"distribuicao-t\">"), std::string::npos);
}

}  // namespace
