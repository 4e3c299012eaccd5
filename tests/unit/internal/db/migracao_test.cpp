#include "internal/db/migracao.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "internal/db/schema.hpp"
#include "tests/unit/internal/db/pool_test.hpp"

namespace {

using namespace std::chrono_literals;

class Migracao : public dbtest::PoolTest {
 protected:
  void TearDown() override {
    if (pool_) {
      for (const auto& t : made_) (void)pool_->Exec(ctx::Context(), "DROP TABLE IF EXISTS " + t);
    }
    PoolTest::TearDown();
  }

  void Sql(const std::string& s) {
    auto ok = pool_->Exec(ctx::Context(), s);
    ASSERT_TRUE(ok) << s << ": " << ok.error().Message();
  }
  std::int64_t Count(const std::string& sql, const std::string& t) {
    std::int64_t n = -1;
    auto ok = pool_->QueryRow(ctx::Context(), sql, {t}).Scan(n);
    EXPECT_TRUE(ok) << sql << ": " << (ok ? "" : ok.error().Message());
    return n;
  }
  std::string Texto(const std::string& sql, const std::string& t) {
    std::string s;
    auto ok = pool_->QueryRow(ctx::Context(), sql, {t}).Scan(s);
    EXPECT_TRUE(ok) << sql << ": " << (ok ? "" : ok.error().Message());
    return s;
  }

  // A table of the oldest shape the server upgrades (before usuario_codigo, produto_nome,
  // ip_real and idioma, the panel's indexes and the rollup), holding `rows` rows, two thirds
  // of them answered.
  std::string OldTable(std::string_view base, int rows) {
    const std::string t = "nps_mig" + std::to_string(::getpid()) + "_" + std::string(base);
    made_.push_back(t);
    Sql("DROP TABLE IF EXISTS " + t);
    Sql("CREATE TABLE " + t +
        " (id uuid PRIMARY KEY DEFAULT gen_random_uuid(), inquilino_codigo text NOT NULL,"
        " inquilino_nome text NOT NULL, usuario_nome text NOT NULL, usuario_email text,"
        " usuario_telefone text, status text NOT NULL CHECK (status IN ('pedido','respondido')),"
        " pedido_criado_em timestamptz NOT NULL DEFAULT now(), respondido_em timestamptz,"
        " atualizado_em timestamptz NOT NULL DEFAULT now(),"
        " nota int CHECK (nota BETWEEN 1 AND 10), justificativa text,"
        " valida bool NOT NULL DEFAULT true, origem text NOT NULL DEFAULT 'widget_iframe',"
        " user_agent text)");
    Sql("INSERT INTO " + t +
        " (inquilino_codigo, inquilino_nome, usuario_nome, status, pedido_criado_em,"
        " respondido_em, nota) SELECT 'i' || (g % 7), 'I', 'U',"
        " CASE WHEN g % 3 = 0 THEN 'pedido' ELSE 'respondido' END,"
        " now() - g * interval '1 hour',"
        " CASE WHEN g % 3 = 0 THEN NULL ELSE now() - g * interval '1 hour' END,"
        " CASE WHEN g % 3 = 0 THEN NULL ELSE 1 + g % 10 END"
        " FROM generate_series(1, " +
        std::to_string(rows) + ") g");
    return t;
  }

  std::int64_t Indexes(const std::string& t) {
    return Count("SELECT count(*) FROM pg_indexes WHERE tablename = $1 AND indexname LIKE 'idx_%'",
                 t);
  }
  std::int64_t UpgradeColumns(const std::string& t) {
    return Count(
        "SELECT count(*) FROM information_schema.columns WHERE table_name = $1"
        " AND column_name IN ('usuario_codigo', 'produto_nome', 'ip_real', 'idioma')",
        t);
  }
  // What the survey's batch reads and writes: the columns added since.
  std::expected<std::vector<pg::Row>, pg::Error> Pedido(const std::string& t) {
    return db::EnsureNPSTableThen(
        ctx::Context().WithTimeout(5s), *pool_, t,
        {{"INSERT INTO " + t +
              " (produto_nome, inquilino_codigo, inquilino_nome, usuario_codigo, usuario_nome,"
              " status, ip_real, idioma) VALUES ('P', 'i1', 'I', 'u', 'U', 'pedido', '', 'pt')"
              " RETURNING 1",
          {}}});
  }

  std::vector<std::string> made_;
};

TEST_F(Migracao, UpgradesAnOldTableOnceAndCountsEveryRow) {
  const std::string t = OldTable("antiga", 3000);
  auto mudou = db::UpgradeNPSTable(ctx::Context(), *pool_, t, db::kEsperaTravaMigracao);
  ASSERT_TRUE(mudou) << mudou.error().Message();
  EXPECT_TRUE(*mudou);
  EXPECT_EQ(UpgradeColumns(t), 4);
  EXPECT_EQ(Indexes(t), 7);
  EXPECT_EQ(Count("SELECT count(*) FROM pg_trigger WHERE tgrelid = $1::regclass"
                  " AND tgname LIKE 'uzonps_resumo_%'",
                  t),
            4);
  EXPECT_EQ(Count("SELECT sum(pedidos)::int8 FROM uzonps_resumo_dia WHERE tabela = $1", t), 3000);
  EXPECT_EQ(Count("SELECT sum(total)::int8 FROM uzonps_resumo_inquilino WHERE tabela = $1", t),
            2000);
  EXPECT_EQ(Count("SELECT count(*) FROM " + t + " WHERE produto_nome = '' AND $1 <> ''", t), 3000);

  auto again = db::UpgradeNPSTable(ctx::Context(), *pool_, t, db::kEsperaTravaMigracao);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_FALSE(*again);
  ASSERT_TRUE(Pedido(t));
  EXPECT_EQ(Count("SELECT sum(pedidos)::int8 FROM uzonps_resumo_dia WHERE tabela = $1", t), 3001);

  auto none = db::UpgradeNPSTable(ctx::Context(), *pool_, t + "_nenhuma", db::kEsperaTravaMigracao);
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_FALSE(*none);
  EXPECT_TRUE(db::UpgradeNPSTable(ctx::Context(), *pool_, "nps_x; drop", 1s)
                  .error()
                  .Is(db::ErrNomeTabelaInvalido));
}

// A reader holds the table (as pg_dump does): the upgrade gives up within its lock timeout and
// leaves the table as it was; the survey path fails at once instead of waiting; once the reader
// is gone the background attempt upgrades it.
TEST_F(Migracao, AHeldTableIsLeftForLaterAndNeverWaitedFor) {
  const std::string t = OldTable("travada", 10);
  auto reader = pool_->Acquire(ctx::Context());
  ASSERT_TRUE(reader);
  ASSERT_TRUE((*reader)->Exec(ctx::Context(), "BEGIN; SELECT count(*) FROM " + t));

  auto mudou = db::UpgradeNPSTable(ctx::Context().WithTimeout(10s), *pool_, t, 200ms);
  ASSERT_FALSE(mudou);
  EXPECT_EQ(mudou.error().SQLState(), "55P03") << mudou.error().Message();
  const db::OpcoesMigracao rapida{
      .tentativas = 2, .espera = 200ms, .pausa = 100ms, .avisar = false};
  auto pendentes = db::MigrarTabelas(ctx::Context(), *pool_, rapida, std::vector{t});
  ASSERT_TRUE(pendentes) << pendentes.error().Message();
  EXPECT_EQ(*pendentes, std::vector{t});
  EXPECT_EQ(UpgradeColumns(t), 0);
  EXPECT_EQ(Indexes(t), 0);

  auto pedido = Pedido(t);
  ASSERT_FALSE(pedido);
  EXPECT_TRUE(pedido.error().Is(db::ErrTabelaDesatualizada)) << pedido.error().Message();

  {
    db::MigracaoAdiada adiada(pool_, {t}, 100ms);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(UpgradeColumns(t), 0);  // still held
    ASSERT_TRUE((*reader)->Exec(ctx::Context(), "ROLLBACK"));
    for (int i = 0; i < 100 && Indexes(t) < 7; ++i) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(UpgradeColumns(t), 4);
  EXPECT_EQ(Indexes(t), 7);
  ASSERT_TRUE(Pedido(t));
}

// The score CHECK of a table made before the 0-10 scale takes the 0 after the upgrade, under
// its old name, which PostgreSQL cut for a long table name; no row changes, and the 0 is a
// detractor in the rollup.
TEST_F(Migracao, TheOldScoreCheckTakesTheZeroUnderItsCutName) {
  const std::string t = OldTable(std::string(45, 'l'), 30);
  const std::string antes = Texto(
      "SELECT string_agg(conname, ',') FROM pg_constraint WHERE conrelid = $1::regclass"
      " AND contype = 'c' AND pg_get_constraintdef(oid) LIKE '%nota%'",
      t);
  ASSERT_LT(antes.size(), t.size() + 11);  // "<table>_nota_check" did not fit
  const std::string notas =
      "SELECT string_agg(id::text || coalesce(nota, -1), ',' ORDER BY id) FROM ";
  const std::string linhas = Texto(notas + t + " WHERE $1 <> ''", t);
  auto mudou = db::UpgradeNPSTable(ctx::Context(), *pool_, t, db::kEsperaTravaMigracao);
  ASSERT_TRUE(mudou) << mudou.error().Message();
  EXPECT_TRUE(*mudou);
  EXPECT_EQ(Texto("SELECT string_agg(conname, ',') FROM pg_constraint WHERE conrelid ="
                  " $1::regclass AND contype = 'c' AND pg_get_constraintdef(oid) LIKE '%nota%'",
                  t),
            antes);
  EXPECT_EQ(Texto(notas + t + " WHERE $1 <> ''", t), linhas);
  const std::int64_t detratores =
      Count("SELECT sum(detratores)::int8 FROM uzonps_resumo_inquilino WHERE tabela = $1", t);
  Sql("INSERT INTO " + t +
      " (inquilino_codigo, inquilino_nome, usuario_nome, status, respondido_em, nota)"
      " VALUES ('i1', 'I', 'U', 'respondido', now(), 0)");
  EXPECT_EQ(Count("SELECT sum(detratores)::int8 FROM uzonps_resumo_inquilino WHERE tabela = $1", t),
            detratores + 1);
  EXPECT_EQ(Count("SELECT sum(nz)::int8 FROM uzonps_resumo_dia WHERE tabela = $1", t), 1);
  EXPECT_FALSE(
      pool_->Exec(ctx::Context(), "INSERT INTO " + t +
                                      " (inquilino_codigo, inquilino_nome, usuario_nome,"
                                      " status, nota) VALUES ('i1', 'I', 'U', 'pedido', 11)"));
  auto again = db::UpgradeNPSTable(ctx::Context(), *pool_, t, db::kEsperaTravaMigracao);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_FALSE(*again);
}

TEST_F(Migracao, InstancesStartingTogetherUpgradeATableOnce) {
  const std::string t = OldTable("juntas", 2000);
  std::atomic<bool> go = false;
  std::vector<std::string> outcome(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < outcome.size(); ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      auto r = db::UpgradeNPSTable(ctx::Context(), *pool_, t, 5s);
      outcome[i] = r ? (*r ? "mudou" : "nada") : r.error().SQLState() + r.error().Message();
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(std::count(outcome.begin(), outcome.end(), "mudou"), 1);
  EXPECT_EQ(std::count(outcome.begin(), outcome.end(), "nada"), 3)
      << outcome[0] << " | " << outcome[1] << " | " << outcome[2] << " | " << outcome[3];
  EXPECT_EQ(Count("SELECT sum(pedidos)::int8 FROM uzonps_resumo_dia WHERE tabela = $1", t), 2000);
}

}  // namespace
