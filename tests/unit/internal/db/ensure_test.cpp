#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "internal/db/pool.hpp"
#include "internal/db/schema.hpp"

namespace {

using namespace std::chrono_literals;

std::string DatabaseURL() {
  const char* url = std::getenv("NPS_TEST_DATABASE_URL");
  return url ? url : "";
}

class EnsureNPSTable : public testing::Test {
 protected:
  void SetUp() override {
    if (DatabaseURL().empty()) GTEST_SKIP() << "NPS_TEST_DATABASE_URL is not set";
    auto pool = db::NewPool(ctx::Context(), DatabaseURL());
    ASSERT_TRUE(pool) << pool.error().Message();
    pool_ = *pool;
    ASSERT_TRUE(db::EnsurePgcrypto(ctx::Context(), *pool_));
  }
  void TearDown() override {
    for (const auto& t : made_) (void)pool_->Exec(ctx::Context(), "DROP TABLE IF EXISTS " + t);
    if (pool_) pool_->Close();
  }

  // A fresh table name for this test process, dropped again at the end. The process id comes
  // first so that even index names cut to 63 bytes differ between processes.
  std::string Table(std::string_view base) {
    std::string t = "nps_t" + std::to_string(::getpid()) + "_" + std::string(base);
    (void)pool_->Exec(ctx::Context(), "DROP TABLE IF EXISTS " + t);
    made_.push_back(t);
    return t;
  }

  std::int64_t Count(std::string_view sql, const std::vector<pg::Param>& params) {
    std::int64_t n = -1;
    auto r = pool_->QueryRow(ctx::Context(), sql, params).Scan(n);
    EXPECT_TRUE(r) << r.error().Message();
    return n;
  }
  std::int64_t Tables(const std::string& t) {
    return Count(
        "SELECT count(*) FROM pg_tables WHERE schemaname = current_schema() "
        "AND tablename = $1",
        {t});
  }
  std::int64_t Indexes(const std::string& t) {
    return Count(
        "SELECT count(*) FROM pg_indexes WHERE schemaname = current_schema() "
        "AND tablename = $1 AND (indexname LIKE 'idx_nps_resp_recente_%' "
        "OR indexname LIKE 'idx_nps_pedido_aberto_%')",
        {t});
  }
  std::vector<std::string> Columns(const std::string& t) {
    std::vector<std::string> cols;
    auto rows = pool_->Query(ctx::Context(),
                             "SELECT column_name::text FROM information_schema.columns WHERE "
                             "table_schema = current_schema() AND table_name = $1 "
                             "ORDER BY ordinal_position",
                             {t});
    EXPECT_TRUE(rows);
    while (rows && rows->Next()) {
      std::string c;
      EXPECT_TRUE(rows->Scan(c));
      cols.push_back(c);
    }
    return cols;
  }

  std::shared_ptr<pg::Pool> pool_;
  std::vector<std::string> made_;
};

TEST_F(EnsureNPSTable, CreatesTheTableOnceWithEveryColumnAndBothIndexes) {
  const std::string t = Table("abc");
  ASSERT_TRUE(db::EnsureNPSTable(ctx::Context(), *pool_, t));
  ASSERT_TRUE(db::EnsureNPSTable(ctx::Context(), *pool_, t));
  EXPECT_EQ(Tables(t), 1);
  EXPECT_EQ(Indexes(t), 2);
  EXPECT_EQ(Columns(t),
            (std::vector<std::string>{"id", "produto_nome", "inquilino_codigo", "inquilino_nome",
                                      "usuario_codigo", "usuario_nome", "usuario_email",
                                      "usuario_telefone", "status", "pedido_criado_em",
                                      "respondido_em", "atualizado_em", "nota", "justificativa",
                                      "valida", "origem", "user_agent", "ip_real", "idioma"}));
  EXPECT_EQ(Count("SELECT count(*) FROM pg_indexes WHERE tablename = $1 AND indexname = $2 "
                  "AND indexdef LIKE '%WHERE ((status = ''respondido''::text) AND (valida = "
                  "true))'",
                  {t, "idx_nps_resp_recente_" + t}),
            1);
  EXPECT_EQ(Count("SELECT count(*) FROM pg_indexes WHERE tablename = $1 AND indexname = $2 "
                  "AND indexdef LIKE '%WHERE (status = ''pedido''::text)'",
                  {t, "idx_nps_pedido_aberto_" + t}),
            1);

  // The defaults and checks of the table.
  std::string id, produto, origem;
  bool valida = false;
  auto row = pool_
                 ->QueryRow(ctx::Context(),
                            "INSERT INTO " + t +
                                " (inquilino_codigo, inquilino_nome, usuario_nome, status) "
                                "VALUES ('t', 'T', 'U', 'pedido') "
                                "RETURNING id, produto_nome, origem, valida")
                 .Scan(id, produto, origem, valida);
  ASSERT_TRUE(row) << row.error().Message();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(produto, "");
  EXPECT_EQ(origem, "widget_iframe");
  EXPECT_TRUE(valida);
  for (std::string_view bad : {"status = 'outro'", "nota = -1", "nota = 11"}) {
    auto r = pool_->Exec(ctx::Context(), "UPDATE " + t + " SET " + std::string(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().SQLState(), "23514") << bad;
  }
}

TEST_F(EnsureNPSTable, AddsEachColumnAnOlderTableLacks) {
  for (std::string_view missing : {"usuario_codigo", "produto_nome", "ip_real", "idioma"}) {
    const std::string t = Table("old_" + std::string(missing));
    std::string cols;
    for (std::string_view c : {"usuario_codigo", "produto_nome", "ip_real", "idioma"}) {
      if (c != missing) cols += ", " + std::string(c) + " text";
    }
    ASSERT_TRUE(pool_->Exec(ctx::Context(),
                            "CREATE TABLE " + t +
                                " (id uuid PRIMARY KEY DEFAULT gen_random_uuid(), "
                                "inquilino_codigo text NOT NULL, inquilino_nome "
                                "text NOT NULL, usuario_nome text NOT NULL, "
                                "status text NOT NULL, pedido_criado_em timestamptz "
                                "NOT NULL DEFAULT now(), respondido_em timestamptz, "
                                "nota int, justificativa text, valida bool NOT NULL DEFAULT true" +
                                cols + ")"));
    ASSERT_TRUE(
        pool_->Exec(ctx::Context(), "INSERT INTO " + t +
                                        " (inquilino_codigo, inquilino_nome, usuario_nome, status) "
                                        "VALUES ('t', 'T', 'U', 'pedido')"));

    auto r = db::EnsureNPSTable(ctx::Context(), *pool_, t);
    ASSERT_TRUE(r) << missing << ": " << r.error().Message();
    const auto got = Columns(t);
    EXPECT_NE(std::find(got.begin(), got.end(), missing), got.end()) << missing;
    EXPECT_EQ(Indexes(t), 2) << missing;
    if (missing == "produto_nome") {
      EXPECT_EQ(Count("SELECT count(*) FROM " + t + " WHERE produto_nome = ''", {}), 1);
    }
  }
}

TEST_F(EnsureNPSTable, ThenKeepsABatchThatFoundTheTableAnotherSessionMadeAfterTheProbe) {
  const std::string t = Table("then_race");
  // While the batch sleeps past its probe (which finds no table), another session makes the
  // table; the insert after the sleep then runs. Run again, the batch would insert twice.
  std::thread other([&] {
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(db::EnsureNPSTable(ctx::Context(), *pool_, t));
  });
  auto rows = db::EnsureNPSTableThen(
      ctx::Context().WithTimeout(10s), *pool_, t,
      {{"SELECT 1 FROM pg_sleep(0.6)", {}},
       {"INSERT INTO " + t +
            " (inquilino_codigo, inquilino_nome, usuario_codigo, usuario_nome, status)"
            " VALUES ('T', 'T', 'U', 'U', 'pedido') RETURNING id",
        {}}});
  other.join();
  ASSERT_TRUE(rows) << rows.error().Message();
  std::string id;
  EXPECT_TRUE((*rows)[1].Scan(id));
  EXPECT_EQ(Count("SELECT count(*) FROM " + t, {}), 1);
}

TEST_F(EnsureNPSTable, ThenRunsTheStatementsOnTheCompleteTable) {
  const std::string t = Table("then");
  auto count = [&] {
    return db::EnsureNPSTableThen(
        ctx::Context(), *pool_, t,
        {{"SELECT count(*) FROM " + t + " WHERE usuario_codigo = $1", {"U"}},
         {"SELECT count(*) FROM " + t, {}}});
  };
  auto scan = [](const pg::Row& row) {
    std::int64_t n = -1;
    auto r = row.Scan(n);
    EXPECT_TRUE(r) << r.error().Message();
    return n;
  };

  // Missing: the statements failed against no table; what counts is their run afterwards.
  auto rows = count();
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(scan((*rows)[0]), 0);
  EXPECT_EQ(Indexes(t), 2);

  ASSERT_TRUE(pool_->Exec(ctx::Context(), "INSERT INTO " + t +
                                              " (inquilino_codigo, inquilino_nome, usuario_codigo,"
                                              " usuario_nome, status) VALUES ('T', 'T', 'U', 'U', "
                                              "'pedido')"));
  rows = count();
  ASSERT_TRUE(rows);
  EXPECT_EQ(scan((*rows)[0]), 1);
  EXPECT_EQ(scan((*rows)[1]), 1);

  // An existing table is never changed here: without the column a statement reads, the batch
  // fails whole at once; without an index only, it runs all the same.
  ASSERT_TRUE(pool_->Exec(ctx::Context(), "ALTER TABLE " + t + " DROP COLUMN usuario_codigo"));
  rows = count();
  ASSERT_FALSE(rows);
  EXPECT_TRUE(rows.error().Is(db::ErrTabelaDesatualizada)) << rows.error().Message();
  const auto cols = Columns(t);
  EXPECT_EQ(std::count(cols.begin(), cols.end(), "usuario_codigo"), 0);
  // The column back, but not the two indexes that fell with it.
  ASSERT_TRUE(pool_->Exec(ctx::Context(), "ALTER TABLE " + t + " ADD COLUMN usuario_codigo text"));
  rows = count();
  ASSERT_TRUE(rows) << rows.error().Message();
  EXPECT_EQ(scan((*rows)[1]), 1);
  EXPECT_EQ(Indexes(t), 0);
}

TEST_F(EnsureNPSTable, ExistingCreatesAndChangesNothing) {
  const std::string t = Table("existing");
  auto existing = [&] { return db::EnsureExistingNPSTable(ctx::Context(), *pool_, t); };
  auto none = existing();
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_FALSE(*none);
  EXPECT_EQ(Tables(t), 0);

  ASSERT_TRUE(db::EnsureNPSTable(ctx::Context(), *pool_, t));
  ASSERT_TRUE(pool_->Exec(ctx::Context(), "ALTER TABLE " + t + " DROP COLUMN ip_real"));
  auto older = existing();
  ASSERT_TRUE(older) << older.error().Message();
  EXPECT_TRUE(*older);
  EXPECT_NE(Columns(t).back(), "ip_real");
}

TEST_F(EnsureNPSTable, RefusesBadNamesWithoutContactingTheServer) {
  // A closed pool fails any call, so only a check made before contacting it can answer.
  auto closed = pg::Pool::Open(ctx::Context(), DatabaseURL());
  ASSERT_TRUE(closed);
  (*closed)->Close();
  for (std::string_view bad : {"public.x", "nps_x; drop", "nps_", "NPS_abc", ""}) {
    auto r = db::EnsureNPSTable(ctx::Context(), **closed, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().Is(db::ErrNomeTabelaInvalido)) << bad;
    auto then = db::EnsureNPSTableThen(ctx::Context(), **closed, bad, {{"SELECT 1", {}}});
    ASSERT_FALSE(then) << bad;
    EXPECT_TRUE(then.error().Is(db::ErrNomeTabelaInvalido)) << bad;
    auto existing = db::EnsureExistingNPSTable(ctx::Context(), **closed, bad);
    ASSERT_FALSE(existing) << bad;
    EXPECT_TRUE(existing.error().Is(db::ErrNomeTabelaInvalido)) << bad;
  }
}

TEST_F(EnsureNPSTable, LongNamesShareIndexNamesCutTo63Bytes) {
  // 40 shared characters: both index names of the two tables agree up to the 63-byte cut.
  const std::string stem = std::string(40, 'p');
  const std::string a = Table(stem + "a"), b = Table(stem + "b");
  ASSERT_TRUE(db::EnsureNPSTable(ctx::Context(), *pool_, a));
  ASSERT_TRUE(db::EnsureNPSTable(ctx::Context(), *pool_, b));
  EXPECT_EQ(Tables(b), 1);
  EXPECT_EQ(Indexes(a), 2);
  EXPECT_EQ(Indexes(b), 0);  // the names were taken by the first table
  EXPECT_EQ(Count("SELECT count(*) FROM pg_indexes WHERE tablename = $1 AND indexname = $2",
                  {a, ("idx_nps_pedido_aberto_" + a).substr(0, 63)}),
            1);
}

// While another session has read the table inside an open transaction, an ensure that finds
// nothing missing must not wait for it (a full script would wait for ACCESS EXCLUSIVE).
TEST_F(EnsureNPSTable, FindsACompleteTableWithoutWaitingForReaders) {
  const std::string normal = Table("busy");
  const std::string long_b = Table(std::string(40, 'q') + "b");
  const std::string long_a = Table(std::string(40, 'q') + "a");
  for (const auto& t : {normal, long_a, long_b}) {
    ASSERT_TRUE(db::EnsureNPSTable(ctx::Context(), *pool_, t));
  }
  auto reader = pool_->Acquire(ctx::Context());
  ASSERT_TRUE(reader);
  ASSERT_TRUE((*reader)->Exec(ctx::Context(), "BEGIN; SELECT count(*) FROM " + normal +
                                                  "; SELECT count(*) FROM " + long_b));
  for (const auto& t : {normal, long_b}) {
    auto r = db::EnsureNPSTable(ctx::Context().WithTimeout(3s), *pool_, t);
    EXPECT_TRUE(r) << t << ": " << (r ? "" : r.error().Message());
  }
  ASSERT_TRUE((*reader)->Exec(ctx::Context(), "ROLLBACK"));
}

// The connection string of another database on the same server.
std::string OtherDatabase(std::string url, const std::string& name) {
  const std::size_t path = url.find('/', url.find("://") + 3);
  const std::size_t end = std::min(url.find('?', path), url.size());
  return url.replace(path + 1, end - path - 1, name);
}

// A new table waits for no lock anyone holds long: only the shared rollup objects, which a long
// upgrade elsewhere may hold, and those for kEsperaTravaPedido at most. Their lock is one for
// the whole database, and while this test holds it every other test's new table would wait
// for it too: the test runs in a database of its own.
TEST_F(EnsureNPSTable, ANewTableWaitsBrieflyForTheSharedRollup) {
  const std::string banco = "nps_t" + std::to_string(::getpid()) + "_trava";
  (void)pool_->Exec(ctx::Context(), "DROP DATABASE IF EXISTS " + banco);
  ASSERT_TRUE(pool_->Exec(ctx::Context(), "CREATE DATABASE " + banco));
  {
    auto own = db::NewPool(ctx::Context(), OtherDatabase(DatabaseURL(), banco));
    ASSERT_TRUE(own) << own.error().Message();
    pg::Pool& pool = **own;
    ASSERT_TRUE(db::EnsurePgcrypto(ctx::Context(), pool));
    const std::string t = "nps_nova";
    std::expected<std::vector<pg::Row>, pg::Error> r;
    {
      auto holder = pool.Acquire(ctx::Context());
      ASSERT_TRUE(holder);
      ASSERT_TRUE((*holder)->Exec(
          ctx::Context(), "BEGIN; SELECT pg_advisory_xact_lock(hashtext('uzonps_resumo'))"));
      r = db::EnsureNPSTableThen(ctx::Context().WithTimeout(10s), pool, t,
                                 {{"SELECT 1 FROM " + t, {}}});
      ASSERT_TRUE((*holder)->Exec(ctx::Context(), "ROLLBACK"));
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().SQLState(), "55P03") << r.error().Message();
    std::int64_t tables = -1;
    ASSERT_TRUE(
        pool.QueryRow(ctx::Context(), "SELECT count(*) FROM pg_tables WHERE tablename = $1", {t})
            .Scan(tables));
    EXPECT_EQ(tables, 0);
    ASSERT_TRUE(db::EnsureNPSTableThen(ctx::Context().WithTimeout(10s), pool, t,
                                       {{"SELECT 1 FROM " + t, {}}}));
    pool.Close();
  }
  EXPECT_TRUE(pool_->Exec(ctx::Context(), "DROP DATABASE " + banco + " WITH (FORCE)"));
}

TEST_F(EnsureNPSTable, ConcurrentFirstUsesAllSucceed) {
  for (int round = 0; round < 5; ++round) {
    const std::string t = Table("race" + std::to_string(round));
    std::atomic<bool> go = false;
    std::vector<std::string> errors(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < errors.size(); ++i) {
      threads.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        auto r = db::EnsureNPSTable(ctx::Context(), *pool_, t);
        if (!r) errors[i] = r.error().SQLState() + " " + r.error().Message();
      });
    }
    go = true;
    for (auto& th : threads) th.join();
    for (const auto& e : errors) EXPECT_EQ(e, "") << t;
    EXPECT_EQ(Tables(t), 1);
    EXPECT_EQ(Indexes(t), 2);
  }
}

TEST(NewPool, PingsTheServerAndClosesOnFailure) {
  // Nothing listens on port 1, so the ping fails; the error names no password.
  auto refused = db::NewPool(ctx::Context(), "postgres://ana:Hunter2pw@127.0.0.1:1/nps");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message().find("Hunter2pw"), std::string::npos);
  EXPECT_EQ(refused.error().Message().rfind("parse DATABASE_URL", 0), std::string::npos);

  auto late = db::NewPool(ctx::Context().WithTimeout(-1s), "postgres://127.0.0.1:1/nps");
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().Is(ctx::ErrDeadlineExceeded)) << late.error().Message();

  if (DatabaseURL().empty()) GTEST_SKIP() << "NPS_TEST_DATABASE_URL is not set";
  auto ok = db::NewPool(ctx::Context(), DatabaseURL());
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ((*ok)->Stat().total, 1);  // the ping's connection stays for reuse
  (*ok)->Close();
}

TEST(NewPool, ParseFailureIsWrappedWithoutEchoingTheURL) {
  auto r = db::NewPool(ctx::Context(), "postgres://ana:Hunter2pw@[::1/nps");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("parse DATABASE_URL: ", 0), 0u) << r.error().Message();
  ASSERT_NE(r.error().Cause(), nullptr);
  EXPECT_EQ(r.error().Message(), "parse DATABASE_URL: " + r.error().Cause()->Message());
  EXPECT_EQ(r.error().Message().find("Hunter2pw"), std::string::npos);
}

}  // namespace
