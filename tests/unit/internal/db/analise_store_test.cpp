/*
 * Tests AnaliseStore against a real PostgreSQL database, apart from one test of pure score
 * arithmetic. The fixture creates a product table for the running test, the test inserts answers
 * at chosen times, and the store's summaries are compared with totals worked out by hand. Several
 * tests repeat their reads through a second pool in another time zone; that one reads the product
 * table instead of the rollup, so both paths must give the same figures.
 */
#include "internal/db/analise_store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "internal/db/schema.hpp"
#include "tests/unit/internal/db/pool_test.hpp"

namespace {

using contratos::ContagemNotas;

class AnaliseTest : public dbtest::PoolTest {
 protected:
  // The base class must set up first, because it provides the pool used here. When Parado() is
  // true nothing is created, and tabela_ stays empty.
  void SetUp() override {
    PoolTest::SetUp();
    if (Parado()) return;
    std::string nome = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // std::tolower is undefined for negative values, hence the cast to unsigned char first.
    for (auto& ch : nome) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The test name and process id keep tests and simultaneous runs on separate tables.
    tabela_ = db::ProdutoTable::For("analise_" + nome + "_" + std::to_string(::getpid())).value();
    table = tabela_->Name();
    // Process ids are reused, so a run that was killed may have left a table of this name behind.
    sql("DROP TABLE IF EXISTS " + table);
    auto ok = db::EnsureNPSTable(c, *pool_, table);
    ASSERT_TRUE(ok) << ok.error().Message();
  }
  void TearDown() override {
    // The drop still needs pool_, so it goes before the base class's tear-down. pool_ may be null
    // when set-up stopped early, and the result is ignored so that cleaning up does not decide the
    // test.
    if (pool_) (void)pool_->Exec(c, "DROP TABLE IF EXISTS " + table);
    PoolTest::TearDown();
    if (outraZona_) outraZona_->Close();
  }

  // An answer given at `quando` (an SQL expression) with `nota` ("NULL" for none).
  void resposta(std::string_view quando, std::string_view nota, std::string_view inquilino = "T",
                std::string_view extra = "true") {
    // Request and answer get the same time. quando, nota and extra go in as bare SQL, so a literal
    // timestamp must bring its own quotes; inquilino is placed inside quotes and must not contain
    // one.
    sql(fmt::format(
        "INSERT INTO {} (inquilino_codigo, inquilino_nome, usuario_nome, status, pedido_criado_em,"
        " respondido_em, nota, valida) VALUES ('{}', 'Nome {}', 'U', 'respondido', {}, {}, {}, {})",
        table, inquilino, inquilino, quando, quando, nota, extra));
  }
  // A pool whose sessions use another time zone than the rollup's, so the reads take the
  // product table instead.
  pg::Pool& outraZona() {
    // Opened on first use, so tests that read through the main pool alone do not pay for a second
    // one; TearDown closes it.
    if (!outraZona_) {
      auto pool = db::NewPool(c, url_, 10, "Asia/Kolkata");
      EXPECT_TRUE(pool) << pool.error().Message();
      outraZona_ = *pool;
    }
    return *outraZona_;
  }

  // The 30 seconds run from the construction of the fixture, which GoogleTest builds anew for a
  // test, and cover all its database calls together.
  ctx::Context c = ctx::Context().WithTimeout(std::chrono::seconds(30));
  std::shared_ptr<pg::Pool> outraZona_;
  std::optional<db::ProdutoTable> tabela_;
  std::string table;

  const db::ProdutoTable& tabela() const { return *tabela_; }
  db::AnaliseStore store() const { return db::AnaliseStore(pool_); }
  db::AnaliseStore outraStore() {
    // Called for its effect: it fills outraZona_, which would otherwise still be null on the next
    // line.
    outraZona();
    return db::AnaliseStore(outraZona_);
  }
};

// Slot 0 holds the answers without a score. A score of 0 is counted apart in Zero and does not
// appear in this list.
std::vector<std::int64_t> Contagem(const ContagemNotas& n) { return {n.N.begin(), n.N.end()}; }

// The result is promoters minus detractors as a percentage of all answers. One detractor and one
// neutral out of eight answers give -100 / 8 = -12.5, which rounds up to -12; with no answers it
// is 0 rather than a division by zero.
TEST(ContagemNotas, GroupsAndRoundsHalvesUpward) {
  struct Caso {
    std::vector<std::pair<int, int>> notas;  // score (0: none), count
    std::int64_t nps;
  };
  for (const auto& [notas, nps] : {
           Caso{{{1, 3}}, -100},
           Caso{{{10, 2}}, 100},
           Caso{{{9, 2}, {1, 1}}, 33},
           Caso{{{1, 1}, {7, 7}}, -12},  // -12.5 goes up
           Caso{{{0, 1}, {9, 2}}, 67},   // no score counts in the total only
           Caso{{}, 0},
       }) {
    ContagemNotas n;
    for (auto [nota, vezes] : notas) n.N[nota] += vezes;
    EXPECT_EQ(n.NPS(), nps);
  }
}

TEST_F(AnaliseTest, HeadlineWindowsAndTheirEdges) {
  resposta("now() - interval '1 day'", "10");
  resposta("now() - interval '10 days'", "9");
  resposta("now() - interval '30 days' + interval '1 minute'", "10");  // inside, by a minute
  resposta("now() - interval '3 days'", "NULL");
  resposta("now() - interval '29 days'", "3");
  resposta("now() - interval '2 days'", "1", "T", "false");           // not valid: nowhere
  resposta("now() - interval '30 days' - interval '1 minute'", "1");  // the 30 days before
  resposta("now() - interval '31 days'", "6");
  resposta("now() - interval '45 days'", "7");
  sql("INSERT INTO " + table +
      " (inquilino_codigo, inquilino_nome, usuario_nome, status) VALUES ('T','I','U','pedido')");

  // All rows belong to tenant T, so the filtered and unfiltered reads must agree, as must the
  // rollup and the product table.
  for (const db::AnaliseStore& store : {this->store(), outraStore()}) {
    for (const std::optional<std::string>& inq : {std::optional<std::string>{}, {"T"}}) {
      auto r = store.ResumoAnalise(c, tabela(), 36, inq);
      ASSERT_TRUE(r) << r.error().Message();
      // 10, 9, 10, none, 3: p 60, d 20.
      EXPECT_EQ(Contagem(r->Ultimos30),
                (std::vector<std::int64_t>{1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 2}));
      EXPECT_EQ(r->Ultimos30.NPS(), 40);
      // 1, 6, 7: two detractors of three.
      EXPECT_EQ(r->Anteriores30.Total(), 3);
      EXPECT_EQ(r->Anteriores30.NPS(), -67);
      // The 36 months hold the five recent and three earlier answers; the invalid one and the
      // unanswered request are left out.
      EXPECT_EQ(r->Periodo.Total(), 8);
      EXPECT_EQ(r->PeriodoAnterior.Total(), 0);
    }
  }
  // An unknown tenant is not an error: the summary succeeds with zero counts.
  auto outro = store().ResumoAnalise(c, tabela(), 36, std::string("X"));
  ASSERT_TRUE(outro);
  EXPECT_EQ(outro->Periodo.Total(), 0);
}

TEST_F(AnaliseTest, EveryMonthOfThePeriodWithRatesAndGaps) {
  // The extra day keeps these rows clear of the month's boundary, where another session time zone
  // could move them into the neighbouring month.
  const std::string m2 = "date_trunc('month', now()) - interval '2 months' + interval '1 day'";
  const std::string m0 = "date_trunc('month', now()) + interval '1 hour'";
  resposta(m2, "9");
  resposta(m2, "2");
  // Requested two months ago, answered this month: a request of that month, an answer of this.
  sql(fmt::format(
      "INSERT INTO {} (inquilino_codigo, inquilino_nome, usuario_nome, status, pedido_criado_em,"
      " respondido_em, nota) VALUES ('T','I','U','respondido', {}, {}, 10)",
      table, m2, m0));
  sql(
      fmt::format("INSERT INTO {} (inquilino_codigo, inquilino_nome, usuario_nome, status,"
                  " pedido_criado_em) VALUES ('T','I','U','pedido', {})",
                  table, m2));
  resposta(m2, "5", "T", "false");  // created that month, its answer does not count
  resposta("date_trunc('month', now()) - interval '3 months' + interval '1 day'", "1");  // before

  for (const db::AnaliseStore& store : {this->store(), outraStore()}) {
    auto got = store.MesesAnalise(c, tabela(), 2, std::nullopt);
    ASSERT_TRUE(got) << got.error().Message();
    // Two months back means three entries, as the current month is included, oldest first.
    ASSERT_EQ(got->size(), 3u);
    const auto& antigo = (*got)[0];
    // Five requests: the answers 9 and 2, the one answered this month, the open one and the
    // invalid one. Respondidos leaves out the last two and gives 3. Notas goes by answer date, so
    // the 10 is missing and 9 and 2 cancel out to 0.
    EXPECT_EQ(antigo.Pedidos, 5);
    EXPECT_EQ(antigo.Respondidos, 3);
    EXPECT_EQ(antigo.Notas.Total(), 2);
    EXPECT_EQ(antigo.Notas.NPS(), 0);
    EXPECT_EQ((*got)[1].Pedidos, 0);  // a gap: nothing that month
    EXPECT_EQ((*got)[1].Notas.Total(), 0);
    EXPECT_EQ((*got)[2].Pedidos, 0);
    // The 10 requested two months ago lands here, in the month it was answered, which has no
    // requests of its own.
    EXPECT_EQ((*got)[2].Notas.Promotores(), 1);
    EXPECT_LT(antigo.Mes, (*got)[2].Mes);
  }
}

TEST_F(AnaliseTest, TenantsWithThreeAnswersLowestFirst) {
  auto varias = [&](std::string_view inq, std::initializer_list<int> notas) {
    int i = 0;
    for (int n : notas) {
      // Later items get later times (10, 9, then 8 hours ago), so the last score listed is the
      // tenant's latest answer.
      resposta(fmt::format("now() - interval '{} hours'", 10 - i++), std::to_string(n), inq);
    }
  };
  varias("A", {1, 2, 10});                            // -33
  varias("B", {1, 1});                                // two answers only
  varias("C", {9, 10, 10, 7});                        // 75
  varias("D", {5, 9, 9});                             // 33
  // If this old answer were counted, D would have two promoters and two detractors and drop from
  // 33 to 0.
  resposta("now() - interval '5 months'", "1", "D");  // outside a one-month period
  // Renames the tenant in A's latest row alone; its two older rows keep the former name.
  sql("UPDATE " + table + " SET inquilino_nome = 'Nome novo' WHERE inquilino_codigo = 'A'" +
      " AND nota = 10");

  for (const db::AnaliseStore& store : {this->store(), outraStore()}) {
    auto got = store.InquilinosEmRisco(c, tabela(), 1, std::nullopt, 20);
    ASSERT_TRUE(got) << got.error().Message();
    std::vector<std::string> codigos;
    for (const auto& i : *got) codigos.push_back(i.Codigo + ":" + std::to_string(i.NPS));
    // B is absent because it has fewer than three answers, though its -100 would otherwise put it
    // first.
    EXPECT_EQ(codigos, (std::vector<std::string>{"A:-33", "D:33", "C:75"}));
    EXPECT_EQ((*got)[0].Nome, "Nome novo");  // from the latest answer
    EXPECT_EQ((*got)[0].Respostas, 3);
    EXPECT_TRUE((*got)[0].Ultima);
  }
  auto um = store().InquilinosEmRisco(c, tabela(), 1, std::string("C"), 20);
  ASSERT_TRUE(um);
  ASSERT_EQ(um->size(), 1u);
  auto limite = store().InquilinosEmRisco(c, tabela(), 1, std::nullopt, 1);
  ASSERT_TRUE(limite);
  EXPECT_EQ(limite->size(), 1u);
}

TEST_F(AnaliseTest, ExportReadsNewestFirstAcrossChunksWithFilters) {
  // Days are São Paulo's (UTC-3): 02:59 UTC on the 5th is still the 4th there.
  resposta("'2025-03-05 02:59:59+00'", "9", "A");
  resposta("'2025-03-05 03:00:00+00'", "2", "A");
  resposta("'2025-03-06 02:59:59+00'", "10", "B");
  resposta("'2025-03-06 03:00:00+00'", "4", "B");
  resposta("'2025-03-05 12:00:00+00'", "7", "A");
  resposta("'2025-03-05 12:00:00+00'", "8", "B");  // the same time: ordered by id
  resposta("'2025-03-05 13:00:00+00'", "1", "A", "false");
  sql("INSERT INTO " + table +
      " (inquilino_codigo, inquilino_nome, usuario_nome, status, nota)"
      " VALUES ('A','I','sem data','respondido', 3)");

  // The default chunk of 2 makes the seven exported rows span four chunks, so most calls also
  // exercise continuing from one chunk to the next.
  auto ler = [&](contratos::FiltroCSV f, std::int64_t lote = 2) {
    std::vector<std::string> out;
    auto ok = store().LerRespostasCSV([&] { return c; }, tabela(), f, lote,
                                      [&](const contratos::RespostaCSV& r) {
                                        out.push_back(r.Nota ? std::to_string(*r.Nota) : "-");
                                        return true;
                                      });
    EXPECT_TRUE(ok) << ok.error().Message();
    return out;
  };
  using V = std::vector<std::string>;
  const V tudo = ler({});
  // Eight rows were inserted; the invalid one is left out and the one without a date is kept.
  ASSERT_EQ(tudo.size(), 7u);
  EXPECT_EQ(tudo.front(), "4");
  EXPECT_EQ(tudo.back(), "3");  // no respondido_em: last
  // The chunk size must not change which rows come out or their order.
  EXPECT_EQ(ler({}, 1000), tudo);
  // Both ends are inclusive local days: the 5th runs from 03:00:00 UTC that day to 02:59:59 UTC on
  // the 6th. The two rows of equal time are taken from tudo, as their order depends on their ids.
  EXPECT_EQ(ler({.Desde = "2025-03-05", .Ate = "2025-03-05"}), (V{"10", tudo[2], tudo[3], "2"}));
  // A date limit at either end also drops the row that has no date.
  EXPECT_EQ(ler({.Desde = "2025-03-06"}), V{"4"});
  EXPECT_EQ(ler({.Ate = "2025-03-04"}), V{"9"});
  EXPECT_EQ(ler({.SomenteNotasBaixas = true}), (V{"4", "2", "3"}));
  EXPECT_EQ(ler({.Inquilino = "B"}), (V{"4", "10", "8"}));

  int vistos = 0;
  // Returning false ends the reading as a success, not an error, and the callback is not called
  // again, even though the second chunk has another row.
  auto parou = store().LerRespostasCSV([&] { return c; }, tabela(), {}, 2,
                                       [&](const contratos::RespostaCSV&) { return ++vistos < 3; });
  EXPECT_TRUE(parou);
  EXPECT_EQ(vistos, 3);
}

TEST_F(AnaliseTest, NoRollupBeforeAnyPanelViewAddedIt) {
  const std::string schema = "sem_resumo_" + std::to_string(::getpid());
  sql("CREATE SCHEMA IF NOT EXISTS " + schema);
  // The connection sees just the empty schema, so the rollup cannot be found. The parameter is
  // joined with "&" when the URL already has a query, and its space and equals sign are
  // percent-encoded.
  auto pool = db::NewPool(c, url_ + (url_.find('?') == std::string::npos ? "?" : "&") +
                                 "options=-c%20search_path%3D" + schema);
  ASSERT_TRUE(pool) << pool.error().Message();
  auto ok = db::AnaliseStore(*pool).ResumoNaZonaDaSessao(c, tabela());
  (*pool)->Close();
  // Cleaning up comes before the assertions, since a failed ASSERT returns at once and would leave
  // the schema behind.
  sql("DROP SCHEMA " + schema);
  ASSERT_TRUE(ok) << ok.error().Message();
  // A missing rollup is reported as a successful false, while the fixture's own pool answers true.
  EXPECT_FALSE(*ok);
  EXPECT_TRUE(store().ResumoNaZonaDaSessao(c, tabela()).value_or(false));
}

}  // namespace
