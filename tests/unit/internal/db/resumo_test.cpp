/*
 * Checks the day and tenant-month rollup of a survey table by building two strings of one format,
 * one read from the rollup tables and one counted afresh from the table's rows, and expecting them
 * to be equal. The fixture makes a table for the process, and its row generator spreads requests
 * and answers over different days, tenants and scores. The tests then change rows, triggers or the
 * session's zone and compare again. A last test, which needs no database, covers how index names
 * are shortened.
 */
#include "internal/db/resumo.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "internal/db/schema.hpp"
#include "tests/unit/internal/db/pool_test.hpp"

namespace {

// Repeats the pattern for scores 0 to 10, putting the score in place of each '#': "0 n#" gives "0
// n0, 0 n1, ..., 0 n10". The inner loop ends because the digits put in hold no '#'.
std::string Notas(std::string_view pattern) {
  std::string out;
  for (int k = 0; k <= 10; ++k) {
    if (k > 0) out += ", ";
    std::string p(pattern);
    for (std::size_t at; (at = p.find('#')) != std::string::npos;)
      p.replace(at, 1, std::to_string(k));
    out += p;
  }
  return out;
}

class Resumo : public dbtest::PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    if (Parado()) return;
    // The process id keeps test processes running at once on separate tables; the rollup tables
    // are shared, so queries on them filter by tabela.
    t = "nps_resumo" + std::to_string(::getpid());
    sql("DROP TABLE IF EXISTS " + t);
    ASSERT_TRUE(db::EnsurePainelNPSTable(ctx::Context(), *pool_, t));
  }
  void TearDown() override {
    // Must come before the base TearDown, which closes the pool. pool_ is null when the test was
    // skipped.
    if (pool_) (void)pool_->Exec(ctx::Context(), "DROP TABLE IF EXISTS " + t);
    PoolTest::TearDown();
  }
  // Binds the table's name as $1, so each query passed here has to use $1. string_agg over no rows
  // gives NULL, returned here as an empty string.
  std::string Texto(const std::string& s) {
    std::optional<std::string> v;
    auto ok = pool_->QueryRow(ctx::Context(), s, {t}).Scan(v);
    EXPECT_TRUE(ok) << s << ": " << (ok ? "" : ok.error().Message());
    return v.value_or("");
  }
  // The rollup's days and tenant months, and the same counted from the table itself.
  std::string Resumido() {
    // HAVING drops days and months whose sums have come back to zero, since a count from the table
    // has no line for them.
    return Texto(
               "SELECT string_agg(format('%s:%s/%s/%s', dia, p, r, ns), ',' ORDER BY dia) FROM ("
               "SELECT dia, sum(pedidos) p, sum(respondidos) r, concat_ws('.', " +
               Notas("sum(n#)") +
               ") ns FROM uzonps_resumo_dia WHERE tabela = $1 GROUP BY dia"
               " HAVING sum(pedidos) <> 0 OR sum(respondidos) <> 0"
               " OR sum(n0+n1+n2+n3+n4+n5+n6+n7+n8+n9+n10) <> 0) x") +
           " | " +
           Texto(
               "SELECT string_agg(format('%s %s:%s/%s/%s/%s', mes, inquilino_codigo, d, n, p, "
               "total),"
               " ',' ORDER BY mes, inquilino_codigo) FROM (SELECT mes, inquilino_codigo,"
               " sum(detratores) d, sum(neutros) n, sum(promotores) p, sum(total) total"
               " FROM uzonps_resumo_inquilino WHERE tabela = $1 GROUP BY 1, 2"
               " HAVING sum(total) <> 0) x");
  }
  // Requests and their valid answers count on the day the request was made, but scores on the day
  // of the answer: asked on the 1st and answered on the 3rd adds to p and r on the 1st and to a
  // score on the 3rd. An answer with no score counts as n0, and in a tenant's total but in none of
  // its three groups. The condition $1 <> '' is true for every row and only gives the bound
  // parameter a use.
  std::string Contado() {
    const std::string valida = "status = 'respondido' AND valida AND respondido_em IS NOT NULL";
    return Texto(
               "SELECT string_agg(format('%s:%s/%s/%s', dia, p, r, ns), ',' ORDER BY dia) FROM ("
               "SELECT dia, sum(p) p, sum(r) r, concat_ws('.', " +
               Notas("sum(n#)") +
               ") ns FROM (SELECT pedido_criado_em::date dia, count(*) p,"
               " count(*) FILTER (WHERE status = 'respondido' AND valida) r, " +
               Notas("0 n#") + " FROM " + t +
               " WHERE $1 <> '' GROUP BY 1 UNION ALL SELECT respondido_em::date, 0, 0, " +
               Notas("count(*) FILTER (WHERE coalesce(nota, 0) = #)") + " FROM " + t + " WHERE " +
               valida + " GROUP BY 1) y GROUP BY dia) x") +
           " | " +
           Texto(
               "SELECT string_agg(format('%s %s:%s/%s/%s/%s', mes, inquilino_codigo, d, n, p, "
               "total),"
               " ',' ORDER BY mes, inquilino_codigo) FROM (SELECT"
               " date_trunc('month', respondido_em)::date mes, inquilino_codigo,"
               " count(*) FILTER (WHERE nota BETWEEN 1 AND 6) d,"
               " count(*) FILTER (WHERE nota BETWEEN 7 AND 8) n,"
               " count(*) FILTER (WHERE nota BETWEEN 9 AND 10) p, count(*) total FROM " +
               t + " WHERE $1 <> '' AND " + valida + " GROUP BY 1, 2) x");
  }
  // `quando` is an SQL expression, pasted in as the base time. Row g=10 is tenant i1, asked 70
  // hours before it, answered 50 hours before it, score 10. Every third row is an open request of
  // tenant i0, which may still carry a score that must not be counted; multiples of 11 have no
  // score.
  void linhas(int n, std::string_view quando) {
    sql("INSERT INTO " + t +
        " (inquilino_codigo, inquilino_nome, usuario_nome, status, pedido_criado_em,"
        " respondido_em, nota) SELECT 'i' || (g % 3), 'I', 'U',"
        " CASE WHEN g % 3 = 0 THEN 'pedido' ELSE 'respondido' END, " +
        std::string(quando) + " - g * interval '7 hours', CASE WHEN g % 3 = 0 THEN NULL ELSE " +
        std::string(quando) +
        " - g * interval '5 hours' END, NULLIF(g % 11, 0)"
        " FROM generate_series(1, " +
        std::to_string(n) + ") g");
  }

  std::string t;
};

TEST_F(Resumo, FilledOnUpgradeAndKeptExactByEveryChange) {
  // A table from before the rollup: no triggers, rows the rollup has never seen.
  for (auto trg :
       {db::kTriggerInserir, db::kTriggerAlterar, db::kTriggerApagar, db::kTriggerTruncar}) {
    sql("DROP TRIGGER " + std::string(trg) + " ON " + t);
  }
  linhas(200, "now()");
  EXPECT_EQ(Resumido(), " | ");
  // The survey requests' ensure finds the table complete and starts no upgrade.
  ASSERT_TRUE(db::EnsureNPSTable(ctx::Context(), *pool_, t));
  EXPECT_EQ(Resumido(), " | ");
  ASSERT_TRUE(db::EnsurePainelNPSTable(ctx::Context(), *pool_, t));
  const std::string cheio = Contado();
  // Without this, two empty results would pass as equal.
  EXPECT_NE(cheio.find(':'), std::string::npos);
  EXPECT_EQ(Resumido(), cheio);
  ASSERT_TRUE(
      db::EnsurePainelNPSTable(ctx::Context(), *pool_, t));  // complete: nothing counted twice
  EXPECT_EQ(Resumido(), cheio);

  // Each statement changes something different: state, score, validity, request day, answer day,
  // tenant, text alone, or the row's existence. The first reaches only g = 99, 132, 165 and 198: g
  // = 66 was asked 462 hours ago, just under 20 days.
  for (std::string_view mudanca : {
           "UPDATE {} SET status = 'respondido', respondido_em = now(), nota = 8"
           " WHERE status = 'pedido' AND nota IS NULL AND pedido_criado_em < now() - interval '20 "
           "days'",
           "UPDATE {} SET nota = 1 WHERE nota = 10",
           "UPDATE {} SET valida = false WHERE nota = 2",
           "UPDATE {} SET pedido_criado_em = pedido_criado_em - interval '40 days' WHERE nota = 3",
           "UPDATE {} SET respondido_em = respondido_em + interval '1 day' WHERE nota = 4",
           "UPDATE {} SET inquilino_codigo = 'outro' WHERE nota = 5",
           "UPDATE {} SET justificativa = 'só o texto' WHERE nota = 6",
           "DELETE FROM {} WHERE nota = 7",
       }) {
    sql(fmt::format(fmt::runtime(mudanca), t));
    EXPECT_EQ(Resumido(), Contado()) << mudanca;
  }

  // TRUNCATE fires no row or DELETE triggers in PostgreSQL, so the rollup empties only through a
  // trigger of its own.
  sql("TRUNCATE " + t);
  EXPECT_EQ(Resumido(), " | ");
}

TEST_F(Resumo, MadeAgainInTheZoneOfTheSessionThatEnsuresIt) {
  // Built by sessions at UTC, as before the pool set the zone; near midnight, so days differ.
  sql("TRUNCATE " + t);
  auto utc = db::NewPool(ctx::Context(), std::getenv("NPS_TEST_DATABASE_URL"), 10, "UTC");
  ASSERT_TRUE(utc) << utc.error().Message();
  for (auto trg :
       {db::kTriggerInserir, db::kTriggerAlterar, db::kTriggerApagar, db::kTriggerTruncar}) {
    sql("DROP TRIGGER " + std::string(trg) + " ON " + t);
  }
  ASSERT_TRUE(db::EnsurePainelNPSTable(ctx::Context(), **utc, t));
  // Row 14 is answered 70 hours earlier, at 01:30 UTC on 29 May, which is 22:30 on the 28th in São
  // Paulo, so the two zones count it on different days.
  linhas(120, "'2026-05-31 23:30+00'::timestamptz");
  // Reads the zone recorded for the table, not the zone of the session that asks.
  auto zona = [&](pg::Pool& p) {
    std::string z;
    EXPECT_TRUE(
        p.QueryRow(ctx::Context(), "SELECT zona FROM uzonps_resumo_tabela WHERE tabela = $1", {t})
            .Scan(z));
    return z;
  };
  EXPECT_EQ(zona(**utc), "UTC");

  // Ensured from the panel's zone: triggers and rollup made again, every row counted there.
  ASSERT_TRUE(db::EnsurePainelNPSTable(ctx::Context(), *pool_, t));
  EXPECT_EQ(zona(*pool_), "America/Sao_Paulo");
  EXPECT_EQ(Resumido(), Contado());
  linhas(30, "'2026-06-01 02:30+00'::timestamptz");
  sql("UPDATE " + t + " SET respondido_em = respondido_em + interval '2 hours' WHERE nota = 4");
  EXPECT_EQ(Resumido(), Contado());
  ASSERT_TRUE(db::EnsurePainelNPSTable(ctx::Context(), *pool_, t));  // same zone: nothing to do
  EXPECT_EQ(Resumido(), Contado());
  (*utc)->Close();
}

// All 100 inserts share a tenant and practically one instant, so the threads compete for the same
// day and month counts, where a lost update would show.
TEST_F(Resumo, ConcurrentWritersAreAllCounted) {
  std::vector<std::thread> th;
  for (int i = 0; i < 4; ++i) {
    th.emplace_back([&] {
      for (int k = 0; k < 25; ++k) {
        auto ok =
            pool_->Exec(ctx::Context(),
                        "INSERT INTO " + t +
                            " (inquilino_codigo, inquilino_nome, usuario_nome, status,"
                            " respondido_em, nota) VALUES ('c', 'C', 'U', 'respondido', now(), 9)");
        EXPECT_TRUE(ok) << ok.error().Message();
      }
    });
  }
  for (auto& x : th) x.join();
  EXPECT_EQ(Resumido(), Contado());
  // Shows that 4 x 25 rows really arrived; equality alone would also hold if inserts were missing
  // from both sides.
  EXPECT_NE(Contado().find("100"), std::string::npos);
}

TEST(NomeIndice, CutsLongNamesAndKeepsThemApart) {
  EXPECT_EQ(db::NomeIndice("idx_nps_respostas_", "nps_abc"), "idx_nps_respostas_nps_abc");
  // With the 18-character prefix these 60-character names make 78, past PostgreSQL's limit of 63
  // bytes. They differ only in the last character, so a plain cut would give both the same index
  // name.
  const std::string a = "nps_" + std::string(55, 'p') + "a",
                    b = "nps_" + std::string(55, 'p') + "b";
  const std::string na = db::NomeIndice("idx_nps_respostas_", a);
  EXPECT_EQ(na.size(), 63u);
  EXPECT_NE(na, db::NomeIndice("idx_nps_respostas_", b));
  // The same table has to give the same name each time, or a later ensure could not recognise its
  // index.
  EXPECT_EQ(na, db::NomeIndice("idx_nps_respostas_", a));
}

}  // namespace
