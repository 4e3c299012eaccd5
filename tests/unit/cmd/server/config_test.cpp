#include "cmd/server/config.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace {

// Sets the configuration variables for one test and restores a clean slate afterwards.
class Config : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : {"ADDR", "SENHA_PAINEL", "SEGREDO_PAINEL", "METRICS_ADDR"}) unsetenv(n);
    setenv("DATABASE_URL", "postgresql:///x", 1);
  }
  void TearDown() override { SetUp(); }
};

TEST_F(Config, SecretAndMetricsAddressAreOptional) {
  config c = mustLoadConfig();
  EXPECT_EQ(c.SegredoPainel, "");
  EXPECT_EQ(c.MetricsAddr, "");
  EXPECT_EQ(c.Addr, ":8080");

  setenv("SEGREDO_PAINEL", std::string(32, 'k').c_str(), 1);
  setenv("METRICS_ADDR", "127.0.0.1:9100", 1);
  c = mustLoadConfig();
  EXPECT_EQ(c.SegredoPainel, std::string(32, 'k'));
  EXPECT_EQ(c.MetricsAddr, "127.0.0.1:9100");
}

TEST_F(Config, ASecretShorterThan32BytesStopsStartUpWithoutShowingIt) {
  setenv("SEGREDO_PAINEL", "segredo-curto-de-31-bytes-xxxxx", 1);
  EXPECT_EXIT(mustLoadConfig(), ::testing::ExitedWithCode(2),
              "^SEGREDO_PAINEL too short: it needs at least 32 bytes\n$");
}

TEST_F(Config, MetricsNeverShareThePublicAddress) {
  setenv("METRICS_ADDR", ":8080", 1);  // ADDR unset means :8080
  EXPECT_EXIT(mustLoadConfig(), ::testing::ExitedWithCode(2), "^METRICS_ADDR must differ");
}

TEST_F(Config, MissingDatabaseURLStillComesFirst) {
  unsetenv("DATABASE_URL");
  setenv("SEGREDO_PAINEL", "x", 1);
  EXPECT_EXIT(mustLoadConfig(), ::testing::ExitedWithCode(2), "^missing DATABASE_URL\n$");
}

}  // namespace
