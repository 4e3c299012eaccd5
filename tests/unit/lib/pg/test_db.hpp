#pragma once
// The database the tests run against: NPS_TEST_DATABASE_URL, or the tests are skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "lib/pg/pool.hpp"

namespace pgtest {

inline std::string DatabaseURL() {
  const char* url = std::getenv("NPS_TEST_DATABASE_URL");
  return url ? url : "";
}

// A fixture with a fresh pool per test; skipped without a database.
class DBTest : public testing::Test {
 protected:
  void SetUp() override {
    if (DatabaseURL().empty()) GTEST_SKIP() << "NPS_TEST_DATABASE_URL is not set";
    auto pool = pg::Pool::Open(ctx::Context(), DatabaseURL());
    ASSERT_TRUE(pool) << pool.error().Message();
    pool_ = *pool;
  }
  void TearDown() override {
    if (pool_) pool_->Close();
  }

  // A name no other test process uses at the same time.
  static std::string Unique(std::string_view base) {
    return std::string(base) + "_" + std::to_string(::getpid());
  }

  std::shared_ptr<pg::Pool> pool_;
};

}  // namespace pgtest
