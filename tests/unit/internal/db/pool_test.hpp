#pragma once
// The start every database test shares: a pool on NPS_TEST_DATABASE_URL in the service's zone
// (db::NewPool) with pgcrypto and the products' settings table in place, as start-up leaves them,
// or the test is skipped when the variable is unset; and the statements a test runs on it directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "internal/db/config_produto_store.hpp"
#include "internal/db/pool.hpp"
#include "internal/db/schema.hpp"
#include "internal/db/webhook_outbox.hpp"

namespace dbtest {

class PoolTest : public testing::Test {
 protected:
  // A fixture's own SetUp calls this first and returns when IsSkipped() or HasFatalFailure().
  void SetUp() override {
    const char* url = std::getenv("NPS_TEST_DATABASE_URL");
    if (!url || !*url) GTEST_SKIP() << "NPS_TEST_DATABASE_URL is not set";
    url_ = url;
    auto pool = db::NewPool(ctx::Context(), url_);
    ASSERT_TRUE(pool) << pool.error().Message();
    pool_ = *pool;
    ASSERT_TRUE(db::EnsurePgcrypto(ctx::Context(), *pool_));
    // The shared tables the server makes at start-up, which the panel's list reads.
    auto outbox = db::EnsureOutbox(ctx::Context(), *pool_);
    ASSERT_TRUE(outbox) << outbox.error().Message();
    ASSERT_TRUE(db::ConfigProdutoStore(pool_).EnsureConfigProdutos(Prazo()));
  }
  void TearDown() override {
    if (pool_) pool_->Close();
    if (!banco_.empty()) {
      auto ok = principal_->Exec(Prazo(), "DROP DATABASE IF EXISTS " + banco_ + " WITH (FORCE)");
      EXPECT_TRUE(ok) << (ok ? "" : ok.error().Message());
      principal_->Close();
    }
  }
  bool Parado() const { return IsSkipped() || HasFatalFailure(); }

  // Runs the statement `s` within a minute, failing the test when it fails.
  void sql(const std::string& s) {
    auto ok = pool_->Exec(Prazo(), s);
    ASSERT_TRUE(ok) << s << ": " << ok.error().Message();
  }
  // The one value the query `s` gives, as text ("NULL" for none), within a minute.
  std::string scalar(const std::string& s) {
    std::optional<std::string> v;
    auto ok = pool_->QueryRow(Prazo(), s).Scan(v);
    EXPECT_TRUE(ok) << s << ": " << (ok ? "" : ok.error().Message());
    return v.value_or("NULL");
  }
  static ctx::Context Prazo() { return ctx::Context().WithTimeout(std::chrono::minutes(1)); }

  // A pool whose sessions' current schema is `esquema` (made here), with public after it: for
  // operations that sweep every product table of the schema, so that tests running at once
  // in other processes neither see nor lock its tables. The caller drops the schema.
  std::shared_ptr<pg::Pool> PoolEmEsquema(const std::string& esquema) {
    if (auto ok = pool_->Exec(ctx::Context(), "CREATE SCHEMA IF NOT EXISTS " + esquema); !ok) {
      ADD_FAILURE() << ok.error().Message();
      return nullptr;
    }
    auto pool =
        db::NewPool(ctx::Context(), url_ + (url_.find('?') == std::string::npos ? "?" : "&") +
                                        "options=-c%20search_path%3D" + esquema + ",public");
    if (!pool) {
      ADD_FAILURE() << pool.error().Message();
      return nullptr;
    }
    return *pool;
  }

  // Moves pool_ and url_ to a new database `banco` on the same server, dropped by TearDown: for
  // tests that listen to notices, which every product table of a database sends on one
  // channel, so that tests running at once in other processes do not speak on it.
  void EmBancoProprio(const std::string& banco) {
    (void)pool_->Exec(Prazo(), "DROP DATABASE IF EXISTS " + banco + " WITH (FORCE)");
    ASSERT_TRUE(pool_->Exec(Prazo(), "CREATE DATABASE " + banco));
    principal_ = pool_;
    banco_ = banco;
    const std::size_t path = url_.find('/', url_.find("://") + 3);
    const std::size_t end = std::min(url_.find('?', path), url_.size());
    url_.replace(path + 1, end - path - 1, banco);
    auto pool = db::NewPool(ctx::Context(), url_);
    ASSERT_TRUE(pool) << pool.error().Message();
    pool_ = *pool;
    ASSERT_TRUE(db::EnsurePgcrypto(ctx::Context(), *pool_));
    ASSERT_TRUE(db::ConfigProdutoStore(pool_).EnsureConfigProdutos(Prazo()));
  }

  std::string url_;
  std::shared_ptr<pg::Pool> pool_;

 private:
  std::shared_ptr<pg::Pool> principal_;
  std::string banco_;
};

}  // namespace dbtest
