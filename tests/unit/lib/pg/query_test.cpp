#include <gtest/gtest.h>

#include "lib/pg/conn.hpp"
#include "lib/pg/pool.hpp"
#include "test_db.hpp"

namespace {

using std::chrono::microseconds;
using std::chrono::seconds;

// Tests use pool_ unchecked because gtest does not run the body when SetUp skips or fails fatally.
class Query : public pgtest::DBTest {};

// Counts from 1970-01-01 UTC, and negative seconds give earlier moments: Unix(seconds(-1)) is
// 1969-12-31 23:59:59.
pg::Timestamp Unix(seconds s, microseconds us = {}) { return pg::Timestamp(s + us); }

TEST_F(Query, DecodesEachTypeByItsBinaryForm) {
  const ctx::Context c;
  // One connection is held for the whole test because SET acts on the session it runs in. A query
  // sent through the pool could land on another connection without these settings.
  auto lease = pool_->Acquire(c);
  ASSERT_TRUE(lease);
  // Binary decoding must not depend on the session's display settings.
  ASSERT_TRUE((*lease)->Exec(c, "SET TimeZone = 'Asia/Tokyo'; SET DateStyle = 'SQL, DMY'"));

  std::string id, text, varchar, name;
  // The targets need not match the column widths: int2 and int4 widen into 64 bits, and a further
  // int4 goes into a plain int.
  std::int64_t i2, i4, i8;
  int small;
  bool yes, no;
  pg::Timestamp ts, before_epoch;
  auto r = (*lease)
               ->QueryRow(c,
                          "SELECT 'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11'::uuid, -7::int2, "
                          "70000::int4, 5000000000::int8, 42::int4, true, false, 'tëxt'::text, "
                          "'v'::varchar(3), 'n'::name, '2000-01-01 00:00:01.5+00'::timestamptz, "
                          "'1969-12-31 23:59:59+00'::timestamptz",
                          {})
               .Scan(id, i2, i4, i8, small, yes, no, text, varchar, name, ts, before_epoch);
  ASSERT_TRUE(r) << r.error().Message();
  // A uuid in binary form is 16 bytes and has no letter case, so the upper-case input comes back
  // in lower case.
  EXPECT_EQ(id, "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11");
  EXPECT_EQ(i2, -7);
  EXPECT_EQ(i4, 70000);
  EXPECT_EQ(i8, 5000000000);
  EXPECT_EQ(small, 42);
  EXPECT_TRUE(yes);
  EXPECT_FALSE(no);
  EXPECT_EQ(text, "tëxt");
  EXPECT_EQ(varchar, "v");
  EXPECT_EQ(name, "n");
  // 946684800 is 2000-01-01 00:00:00 UTC, the zero of PostgreSQL's binary timestamps; 1.5 seconds
  // later gives 946684801 and 500000 microseconds.
  EXPECT_EQ(ts, Unix(seconds(946684801), microseconds(500000)));
  // Counted from 2000 this moment is -946684801 seconds, so it covers a negative binary value as
  // well as a negative result.
  EXPECT_EQ(before_epoch, Unix(seconds(-1)));
}

TEST_F(Query, NullFillsOptionalsAndIsAnErrorElsewhere) {
  const ctx::Context c;
  // All but `present` start filled, so a Scan that left them untouched on NULL would be caught.
  // `present` starts empty for the opposite reason.
  std::optional<std::string> s = "stale", present;
  std::optional<int> n = 3;
  std::optional<std::int64_t> big = 3;
  std::optional<bool> b = true;
  std::optional<pg::Timestamp> t = pg::Timestamp();
  auto r = pool_
               ->QueryRow(c,
                          "SELECT NULL::text, 'x'::text, NULL::int4, NULL::int8, NULL::bool, "
                          "NULL::timestamptz")
               .Scan(s, present, n, big, b, t);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_FALSE(s || n || big || b || t);
  EXPECT_EQ(present, "x");

  std::string plain;
  auto null_plain = pool_->QueryRow(c, "SELECT NULL::text").Scan(plain);
  ASSERT_FALSE(null_plain);
  EXPECT_NE(null_plain.error().Message().find("NULL"), std::string::npos);

  int narrow;
  // Scan must fail here rather than convert: text into an int, 3000000000 above the int limit of
  // 2147483647, and two columns for one target.
  EXPECT_FALSE(pool_->QueryRow(c, "SELECT 'x'::text").Scan(narrow));
  EXPECT_FALSE(pool_->QueryRow(c, "SELECT 3000000000::int8").Scan(narrow));
  EXPECT_FALSE(pool_->QueryRow(c, "SELECT 1, 2").Scan(narrow));
  pg::Timestamp ts;
  // The server's 'infinity' is no point in time, so it is reported as an error and not mapped to
  // some extreme value.
  EXPECT_FALSE(pool_->QueryRow(c, "SELECT 'infinity'::timestamptz").Scan(ts));
}

TEST_F(Query, ParametersGoAsTextOrNull) {
  const ctx::Context c;
  std::optional<std::string> empty, absent;
  std::int64_t sum;
  bool flag;
  std::optional<std::int64_t> opt;
  // An empty optional goes out as NULL, just as std::nullopt does.
  const std::optional<std::int64_t> none;
  std::string injected;
  auto r = pool_
               ->QueryRow(c,
                          "SELECT $1::text, $2::text, $3::int8 + $4::int4, $5::bool, $6::int8, "
                          "$7::text",
                          {"", std::nullopt, std::int64_t{5000000000}, -1, true, none,
                           std::string("'; DROP TABLE x; --")})
               .Scan(empty, absent, sum, flag, opt, injected);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(empty, "");  // an empty text is stored as such, never as NULL
  EXPECT_FALSE(absent);
  // 5000000000 + -1 needs more than 32 bits, so the sum also shows that the large parameter was
  // not cut.
  EXPECT_EQ(sum, 4999999999);
  EXPECT_TRUE(flag);
  EXPECT_FALSE(opt);
  // The parameter is kept apart from the statement text, so its quote closes no literal and the
  // value returns unchanged.
  EXPECT_EQ(injected, "'; DROP TABLE x; --");
}

TEST_F(Query, NoRowsIsASentinelAndServerErrorsCarrySQLSTATE) {
  const ctx::Context c;
  int v;
  auto none = pool_->QueryRow(c, "SELECT 1 WHERE false").Scan(v);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(pg::ErrNoRows));

  // 42P01 is PostgreSQL's code for an undefined table. The sentinel must not match here, or
  // callers would take a broken query for an empty result.
  auto missing = pool_->QueryRow(c, "SELECT x FROM no_such_table_here").Scan(v);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().Is(pg::ErrNoRows));
  EXPECT_EQ(missing.error().SQLState(), "42P01");
  EXPECT_EQ(missing.error().Message(), "relation \"no_such_table_here\" does not exist");

  auto syntax = pool_->Exec(c, "SELEC 1", {});
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().SQLState(), "42601");
  // Query itself returns the division error; no call to Next is needed to see it.
  auto q = pool_->Query(c, "SELECT 1/0");
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().SQLState(), "22012");
}

TEST_F(Query, ScriptWithoutParametersRunsAsOneTransaction) {
  const ctx::Context c;
  const std::string t = Unique("pg_script");
  ASSERT_TRUE(
      pool_->Exec(c, "DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t + " (x int PRIMARY KEY)"));
  // The second insert repeats the primary key, which raises 23505, a unique violation.
  auto dup = pool_->Exec(c, "INSERT INTO " + t + " VALUES (1); INSERT INTO " + t + " VALUES (1)");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().SQLState(), "23505");
  // count(*) cannot be -1, so the start value shows whether Scan wrote anything.
  std::int64_t n = -1;
  ASSERT_TRUE(pool_->QueryRow(c, "SELECT count(*) FROM " + t).Scan(n));
  EXPECT_EQ(n, 0);  // the first insert was rolled back with the second

  ASSERT_TRUE(pool_->Exec(c, "INSERT INTO " + t + " VALUES (1); INSERT INTO " + t + " VALUES (2)"));
  ASSERT_TRUE(pool_->QueryRow(c, "SELECT count(*) FROM " + t).Scan(n));
  EXPECT_EQ(n, 2);
  ASSERT_TRUE(pool_->Exec(c, "DROP TABLE " + t));
}

TEST_F(Query, BatchRunsAsOneTransactionAndSkipsWhatFollowsAFailure) {
  const ctx::Context c;
  // now() is fixed for the length of a transaction, so equal texts from two statements prove that
  // they shared one.
  auto rows = pool_->QueryRows(c, {{"SELECT now()::text", {}},
                                   {"SELECT now()::text || $1", {"!"}},
                                   {"SELECT 1 WHERE false", {}}});
  ASSERT_EQ(rows.size(), 3u);
  std::string first, second;
  ASSERT_TRUE(rows[0].Scan(first));
  ASSERT_TRUE(rows[1].Scan(second));
  EXPECT_EQ(second, first + "!") << "one transaction: one now()";
  int v;
  EXPECT_TRUE(rows[2].Scan(v).error().Is(pg::ErrNoRows));

  // Each statement has its own outcome: the first row stays readable, the second carries the
  // server's error, and the third gets ErrSkipped instead of a copy of that error.
  rows = pool_->QueryRows(c, {{"SELECT 1", {}}, {"SELECT 1/0", {}}, {"SELECT 3", {}}});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].Scan(v));
  EXPECT_EQ(rows[1].Scan(v).error().SQLState(), "22012");
  auto skipped = rows[2].Scan(v);
  ASSERT_FALSE(skipped);
  EXPECT_TRUE(skipped.error().Is(pg::ErrSkipped));

  // A statement's own failure leaves the connection in step for the next call.
  EXPECT_TRUE(pool_->QueryRow(c, "SELECT 4").Scan(v));
  EXPECT_EQ(v, 4);
  // Idle equal to total means that no connection is still lent out after the failed batch.
  EXPECT_EQ(pool_->Stat().idle, pool_->Stat().total);
}

TEST_F(Query, BatchCutShortByTheDeadlineKeepsWhatCompletedAndItsConnection) {
  auto pool = pg::Pool::Open(ctx::Context(), pgtest::DatabaseURL());
  ASSERT_TRUE(pool);
  // The backend pid names the server process behind a connection, so reading the same pid again
  // after the timeout shows that the connection was reused, not replaced.
  int pid = 0;
  ASSERT_TRUE((*pool)->QueryRow(ctx::Context(), "SELECT pg_backend_pid()").Scan(pid));
  // The server holds the first outcome back while the second statement runs: only the cancel
  // brings it to the client.
  auto rows = (*pool)->QueryRows(ctx::Context().WithTimeout(std::chrono::milliseconds(200)),
                                 {{"SELECT 1", {}}, {"SELECT pg_sleep(5)", {}}, {"SELECT 3", {}}});
  ASSERT_EQ(rows.size(), 3u);
  int v = 0;
  ASSERT_TRUE(rows[0].Scan(v));
  EXPECT_EQ(v, 1);
  // The sleep of 5 seconds runs into the limit of 200 milliseconds. The statement under way gets
  // the deadline error, and the one behind it ErrSkipped.
  auto cut = rows[1].Scan(v);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().Is(ctx::ErrDeadlineExceeded)) << cut.error().Message();
  EXPECT_TRUE(rows[2].Scan(v).error().Is(pg::ErrSkipped));

  int again = 0;
  EXPECT_TRUE((*pool)->QueryRow(ctx::Context(), "SELECT pg_backend_pid()").Scan(again));
  EXPECT_EQ(again, pid) << "cancelled and drained, the connection stays in the pool";
  (*pool)->Close();
}

TEST_F(Query, TextWithANulByteIsRefusedBeforeItIsSent) {
  const ctx::Context c;
  const std::string t = Unique("nul_text");
  ASSERT_TRUE(pool_->Exec(c, "CREATE TABLE " + t + " (v text)"));
  // The explicit length of 7 keeps the bytes after the NUL; built from the literal alone, the
  // string would end at "t1".
  const std::string nul("t1\0evil", 7);
  std::string back;
  EXPECT_TRUE(
      pool_->Exec(c, "INSERT INTO " + t + " VALUES ($1)", {nul}).error().Is(pg::ErrNulInText));
  EXPECT_TRUE(pool_->QueryRow(c, "SELECT $1::text", {nul}).Scan(back).error().Is(pg::ErrNulInText));
  const std::string script = "INSERT INTO " + t + " VALUES ('a');" + '\0' + "DROP TABLE " + t;
  EXPECT_TRUE(pool_->Exec(c, script).error().Is(pg::ErrNulInText));
  // Only the second statement holds a NUL, yet both rows must report it: the batch is refused as a
  // whole, so the valid insert does not run either.
  auto rows = pool_->QueryRows(c, {{"INSERT INTO " + t + " VALUES ('b')", {}},
                                   {"INSERT INTO " + t + " VALUES ($1)", {nul}}});
  for (const auto& row : rows) EXPECT_TRUE(row.Scan(back).error().Is(pg::ErrNulInText));

  std::int64_t n = -1;
  // That the count succeeds also shows the table is still there, so the DROP behind the NUL in the
  // script did not run.
  ASSERT_TRUE(pool_->QueryRow(c, "SELECT count(*) FROM " + t).Scan(n));
  EXPECT_EQ(n, 0) << "nothing of a refused call reaches the server";
  ASSERT_TRUE(pool_->Exec(c, "DROP TABLE " + t));
}

// A session of its own that prepares its batches, as the server's pool does.
std::unique_ptr<pg::Conn> PreparingConn() {
  auto cfg = pg::ParseConfig(pgtest::DatabaseURL());
  EXPECT_TRUE(cfg);
  cfg->prepareBatches = true;
  auto conn = pg::Conn::Connect(ctx::Context(), *cfg);
  EXPECT_TRUE(conn) << conn.error().Message();
  return conn ? *std::move(conn) : nullptr;
}

std::int64_t PreparedHeld(const ctx::Context& c, pg::Conn& conn) {
  std::int64_t n = -1;
  EXPECT_TRUE(conn.QueryRow(c, "SELECT count(*) FROM pg_prepared_statements", {}).Scan(n));
  return n;
}

TEST_F(Query, PreparedBatchAnswersAsUnnamedThroughAFailedParseAndATableMadeAgain) {
  const ctx::Context c;
  auto conn = PreparingConn();
  ASSERT_TRUE(conn);
  const std::string t = Unique("prepared_batch");
  ASSERT_TRUE(conn->Exec(c, "DROP TABLE IF EXISTS " + t));
  const std::vector<pg::Statement> batch{
      {"INSERT INTO " + t + " (v) VALUES ($1) RETURNING v", {"a"}},
      {"SELECT count(*) FROM " + t + " WHERE v = $1", {"a"}}};
  // Before the table exists, Parse fails: the row says why, and nothing counts as prepared.
  auto rows = conn->QueryRows(c, batch);
  EXPECT_EQ(rows[0].Ran().error().SQLState(), "42P01");
  EXPECT_TRUE(rows[1].Ran().error().Is(pg::ErrSkipped));
  EXPECT_EQ(PreparedHeld(c, *conn), 0);

  for (int made = 0; made < 2; ++made) {
    // The second table has another layout: the names prepared on the first still answer.
    ASSERT_TRUE(conn->Exec(c, made == 0 ? "CREATE TABLE " + t + " (v text)"
                                        : "DROP TABLE " + t + "; CREATE TABLE " + t +
                                              " (id serial, extra int, v text)"));
    for (std::int64_t want = 1; want <= 7; ++want) {  // past the server's five custom plans
      rows = conn->QueryRows(c, batch);
      std::string v;
      std::int64_t n = 0;
      ASSERT_TRUE(rows[0].Scan(v)) << rows[0].Ran().error().Message();
      ASSERT_TRUE(rows[1].Scan(n)) << rows[1].Ran().error().Message();
      EXPECT_EQ(v, "a");
      EXPECT_EQ(n, want);
    }
  }
  EXPECT_EQ(PreparedHeld(c, *conn), 2);
  ASSERT_TRUE(conn->Exec(c, "DROP TABLE " + t));
}

TEST_F(Query, APreparedNameTheSessionLostEndsPreparingAndTheBatchRunsAgainUnnamed) {
  const ctx::Context c;
  auto conn = PreparingConn();
  ASSERT_TRUE(conn);
  const std::string t = Unique("prepared_lost");
  ASSERT_TRUE(conn->Exec(c, "DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t + " (v int)"));
  const std::vector<pg::Statement> batch{{"INSERT INTO " + t + " VALUES ($1)", {"1"}},
                                         {"SELECT count(*) FROM " + t, {}}};
  std::int64_t n = 0;
  ASSERT_TRUE(conn->QueryRows(c, batch)[1].Scan(n));
  ASSERT_EQ(PreparedHeld(c, *conn), 2);
  // As a pooler would hand the batch to a session that never saw its names.
  ASSERT_TRUE(conn->Exec(c, "DEALLOCATE ALL"));
  auto rows = conn->QueryRows(c, batch);
  ASSERT_TRUE(rows[1].Scan(n)) << rows[1].Ran().error().Message();
  EXPECT_EQ(n, 2) << "the failed try left nothing; the second ran once";
  ASSERT_TRUE(conn->QueryRows(c, batch)[1].Scan(n));
  EXPECT_EQ(n, 3);
  EXPECT_EQ(PreparedHeld(c, *conn), 0) << "preparing ended on this connection";
  EXPECT_TRUE(conn->Healthy());
  ASSERT_TRUE(conn->Exec(c, "DROP TABLE " + t));
}

TEST_F(Query, RowsIterateAndAFailedScanBecomesTheFinalError) {
  const ctx::Context c;
  auto rows = pool_->Query(c, "SELECT i, i::text FROM generate_series(1, 3) AS i");
  ASSERT_TRUE(rows) << rows.error().Message();
  std::vector<std::string> seen;
  // Next comes before each Scan, the first included, and returns false at the end of the rows as
  // well as after a failure; Err tells the two apart.
  while (rows->Next()) {
    int i;
    std::string s;
    ASSERT_TRUE(rows->Scan(i, s));
    seen.push_back(std::to_string(i) + s);
  }
  // Err gives a result that is true when the iteration ended without an error.
  EXPECT_TRUE(rows->Err());
  EXPECT_EQ(seen, (std::vector<std::string>{"11", "22", "33"}));

  auto bad = pool_->Query(c,
                          "SELECT CASE WHEN i = 2 THEN NULL ELSE i END FROM "
                          "generate_series(1, 3) AS i");
  ASSERT_TRUE(bad);
  // Row 1 scans and row 2 is NULL, which a plain int cannot take. The count stays at 1 although
  // row 3 holds a valid number, and Err keeps the failure.
  int rows_read = 0;
  while (bad->Next()) {
    int i;
    if (bad->Scan(i)) ++rows_read;
  }
  EXPECT_EQ(rows_read, 1);
  EXPECT_FALSE(bad->Err());

  // With Query an empty result is a normal end, unlike QueryRow, where it becomes ErrNoRows.
  auto empty = pool_->Query(c, "SELECT 1 WHERE $1::bool", {false});
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->Next());
  EXPECT_TRUE(empty->Err());
}

}  // namespace
