#include "internal/db/grupo_nps_sql.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "internal/db/pool.hpp"
#include "tests/unit/internal/contratos/grupo_nps_casos.hpp"

namespace {

// The SQL conditions over the C++ rule's own list of scores, as the server evaluates them:
// exactly the group's condition holds, and for a score in no group none does.
TEST(GrupoNPSSQL, EveryScoreMeetsItsGroupsConditionOnly) {
  const char* url = std::getenv("NPS_TEST_DATABASE_URL");
  if (!url || !*url) GTEST_SKIP() << "NPS_TEST_DATABASE_URL is not set";
  auto pool = db::NewPool(ctx::Context(), url);
  ASSERT_TRUE(pool) << pool.error().Message();
  using contratos::GrupoNPS;
  // The column is an int, as the product table's nota is.
  const std::string sql = fmt::format(
      "SELECT coalesce({}, false), coalesce({}, false), coalesce({}, false)"
      " FROM (SELECT $1::int AS nota) x",
      db::NotaNoGrupo(GrupoNPS::kDetrator), db::NotaNoGrupo(GrupoNPS::kNeutro),
      db::NotaNoGrupo(GrupoNPS::kPromotor));
  for (const auto& c : testing_grupo_nps::kCasos) {
    const std::string nota = c.nota ? std::to_string(*c.nota) : "NULL";
    bool d = false, n = false, p = false;
    auto ok = (*pool)->QueryRow(ctx::Context(), sql, {c.nota}).Scan(d, n, p);
    ASSERT_TRUE(ok) << nota << ": " << ok.error().Message();
    EXPECT_EQ(d, c.grupo == GrupoNPS::kDetrator) << nota;
    EXPECT_EQ(n, c.grupo == GrupoNPS::kNeutro) << nota;
    EXPECT_EQ(p, c.grupo == GrupoNPS::kPromotor) << nota;
  }
  (*pool)->Close();
}

// Another column, as the outbox's statement names the score before and after a change.
TEST(GrupoNPSSQL, NamesTheColumnItIsGiven) {
  EXPECT_EQ(db::NotaNoGrupo(contratos::GrupoNPS::kDetrator, "m.nota_antes"),
            "m.nota_antes BETWEEN 0 AND 6");
}

}  // namespace
