#include "lib/pg/error.hpp"

#include <gtest/gtest.h>

TEST(Error, PgSentinelsAreDistinct) {
  for (const pg::Error* e : {&pg::ErrNoRows, &pg::ErrNulInText, &pg::ErrSkipped}) {
    const pg::Error copy = *e;
    EXPECT_TRUE(copy.Is(*e));
    EXPECT_TRUE(copy.Wrap("query").Is(*e));
    EXPECT_FALSE(pg::Error(e->Message()).Is(*e));
    for (const pg::Error* other : {&pg::ErrNoRows, &pg::ErrNulInText, &pg::ErrSkipped}) {
      if (other != e) {
        EXPECT_FALSE(copy.Is(*other));
      }
    }
  }
}

TEST(Error, WrapKeepsTheSQLState) {
  const pg::Error server = pg::Error("duplicate key", "23505").Wrap("insert");
  EXPECT_EQ(server.SQLState(), "23505");
  EXPECT_EQ(server.Message(), "insert: duplicate key");
}

TEST(Error, AnOutsideErrorKeepsItsIdentityAsADatabaseError) {
  const errors::Error refused = errors::Error::Sentinel("refused");
  const pg::Error as_pg = refused.Wrap("ensure");
  EXPECT_TRUE(as_pg.Is(refused));
  EXPECT_TRUE(as_pg.SQLState().empty());
}
