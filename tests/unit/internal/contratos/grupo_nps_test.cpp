#include "internal/contratos/grupo_nps.hpp"

#include <gtest/gtest.h>

#include "internal/contratos/analise.hpp"
#include "tests/unit/internal/contratos/grupo_nps_casos.hpp"

namespace {

using contratos::GrupoNPS;

TEST(GrupoNPS, EveryScoreFallsInItsGroup) {
  for (const auto& c : testing_grupo_nps::kCasos) {
    const std::string nota = c.nota ? std::to_string(*c.nota) : "sem nota";
    EXPECT_EQ(contratos::GrupoDaNota(c.nota), c.grupo) << nota;
    EXPECT_EQ(contratos::NomeGrupoDaNota(c.nota),
              c.grupo ? contratos::NomeGrupo(*c.grupo) : std::string_view())
        << nota;
  }
}

TEST(GrupoNPS, NamesAndRangesAsAnswersAndThePanelWriteThem) {
  EXPECT_EQ(contratos::NomeGrupo(GrupoNPS::kDetrator), "detrator");
  EXPECT_EQ(contratos::NomeGrupo(GrupoNPS::kNeutro), "neutro");
  EXPECT_EQ(contratos::NomeGrupo(GrupoNPS::kPromotor), "promotor");
  EXPECT_EQ(contratos::FaixaEmTexto(GrupoNPS::kDetrator), "0 a 6");
  EXPECT_EQ(contratos::FaixaEmTexto(GrupoNPS::kNeutro), "7 e 8");
  EXPECT_EQ(contratos::FaixaEmTexto(GrupoNPS::kPromotor), "9 e 10");
}

// The counts by group add up the scores the rule puts in each; an answer without a score is
// in the total and in no group, a 0 (counted apart from it) among the detractors.
TEST(GrupoNPS, CountsByScoreAddUpByTheSameRule) {
  contratos::ContagemNotas n;
  for (std::size_t k = 0; k < n.N.size(); ++k) n.N[k] = std::int64_t{1} << k;
  n.Zero = std::int64_t{1} << n.N.size();
  std::int64_t esperado[3] = {};
  for (const auto& c : testing_grupo_nps::kCasos) {
    if (!c.grupo) continue;
    esperado[static_cast<int>(*c.grupo)] +=
        *c.nota == 0 ? n.Zero : n.N[static_cast<std::size_t>(*c.nota)];
  }
  EXPECT_EQ(n.Detratores(), esperado[0]);
  EXPECT_EQ(n.Neutros(), esperado[1]);
  EXPECT_EQ(n.Promotores(), esperado[2]);
  EXPECT_EQ(n.Total(), n.Detratores() + n.Neutros() + n.Promotores() + n.N[0]);
}

}  // namespace
