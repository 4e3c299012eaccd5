#include "lib/pg/config.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

std::map<std::string, std::string> Options(const pg::Config& cfg) {
  return {cfg.options.begin(), cfg.options.end()};
}

}  // namespace

TEST(ParseConfig, ReadsURLAndKeyValueForms) {
  auto url = pg::ParseConfig("postgres://ana:s3cret@db.example:6543/nps?sslmode=disable");
  ASSERT_TRUE(url) << url.error().Message();
  auto o = Options(*url);
  EXPECT_EQ(o["host"], "db.example");
  EXPECT_EQ(o["port"], "6543");
  EXPECT_EQ(o["user"], "ana");
  EXPECT_EQ(o["password"], "s3cret");
  EXPECT_EQ(o["dbname"], "nps");
  EXPECT_EQ(o["sslmode"], "disable");
  EXPECT_EQ(o["client_encoding"], "UTF8");
  EXPECT_EQ(url->max_conns, 10);
  EXPECT_EQ(url->min_conns, 0);
  EXPECT_EQ(url->max_lifetime, std::chrono::hours(1));
  EXPECT_EQ(url->max_idle, std::chrono::minutes(10));

  auto kv = pg::ParseConfig("host=/tmp port=5433 client_encoding=LATIN1");
  ASSERT_TRUE(kv) << kv.error().Message();
  EXPECT_EQ(Options(*kv)["client_encoding"], "LATIN1");
  EXPECT_EQ(Options(*kv)["port"], "5433");
}

TEST(ParseConfig, ErrorsNeverEchoTheInput) {
  for (std::string_view in : {
           "postgres://ana:Hunter2pw@db.example:5432/nps?bogus_option=Hunter2pw",
           "postgres://ana:Hunter2pw@[::1/nps",
           "postgres://ana:Hunter2pw@db.example/nps?sslmode",
           "host=db password=Hunter2pw bogus",
           "host=db password='Hunter2pw",
           "postgres://ana:Hunter2pw@db.example:5432/nps?port=Hunter2pw%zz",
       }) {
    auto cfg = pg::ParseConfig(in);
    ASSERT_FALSE(cfg) << in;
    EXPECT_FALSE(cfg.error().Message().empty());
    EXPECT_EQ(cfg.error().Message().find("Hunter2pw"), std::string::npos) << cfg.error().Message();
    EXPECT_EQ(cfg.error().Message().find("db.example"), std::string::npos) << cfg.error().Message();
  }
}
