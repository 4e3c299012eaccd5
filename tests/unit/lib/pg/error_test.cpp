#include "lib/pg/error.hpp"

#include <gtest/gtest.h>

TEST(Error, SentinelsMatchByIdentityNotText) {
  const pg::Error same_text("no rows in result set");
  const pg::Error copy = pg::ErrNoRows;
  EXPECT_TRUE(copy.Is(pg::ErrNoRows));
  EXPECT_FALSE(same_text.Is(pg::ErrNoRows));
  EXPECT_FALSE(pg::ErrNoRows.Is(same_text));
  EXPECT_FALSE(pg::Error::Sentinel("x").Is(pg::Error::Sentinel("x")));
}

TEST(Error, WrapKeepsTheCauseReachable) {
  const pg::Error wrapped = pg::ErrNoRows.Wrap("lookup");
  EXPECT_EQ(wrapped.Message(), "lookup: no rows in result set");
  EXPECT_TRUE(wrapped.Is(pg::ErrNoRows));
  ASSERT_NE(wrapped.Cause(), nullptr);
  EXPECT_EQ(wrapped.Cause()->Message(), "no rows in result set");

  const pg::Error server = pg::Error("duplicate key", "23505").Wrap("insert");
  EXPECT_EQ(server.SQLState(), "23505");
}
