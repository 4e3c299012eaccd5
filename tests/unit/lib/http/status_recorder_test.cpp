/*
 * Wraps http::StatusRecorder around another writer and checks that its status and byte count match
 * what that writer ended up with, for implicit, repeated and failing sends.
 */
#include "lib/http/status_recorder.hpp"

#include <gtest/gtest.h>

#include "lib/http/testing/recorder.hpp"

namespace {

TEST(StatusRecorder, RecordsWhatTheClientReceives) {
  http::testing::ResponseRecorder client;
  http::StatusRecorder w(client);
  EXPECT_FALSE(w.Sent());
  EXPECT_EQ(w.Status(), 0);
  ASSERT_TRUE(w.Write("ab"));  // the first bytes send 200
  w.WriteHeader(500);          // too late: the server ignores it
  ASSERT_TRUE(w.Write("c"));
  EXPECT_TRUE(w.Sent());
  EXPECT_EQ(w.Status(), client.Status());
  EXPECT_EQ(w.Status(), 200);
  // Two bytes from "ab" plus one from "c".
  EXPECT_EQ(w.Bytes(), 3);

  http::testing::ResponseRecorder other;
  http::StatusRecorder first(other);
  first.WriteHeader(201);
  first.WriteHeader(500);
  EXPECT_EQ(first.Status(), 201);
  EXPECT_EQ(other.Status(), 201);
}

TEST(StatusRecorder, WriteErrorsPassThroughUnchanged) {
  // Static because a member function of a local class cannot use an automatic variable of the
  // enclosing function.
  static const errors::Error ErrBroken = errors::Error::Sentinel("broken pipe");
  struct BrokenWriter : http::testing::ResponseRecorder {
    std::expected<std::size_t, errors::Error> Write(std::string_view) override {
      return std::unexpected(ErrBroken);
    }
  } broken;
  http::StatusRecorder w(broken);
  auto got = w.Write("abc");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(ErrBroken));
  // The implicit 200 counts as sent even though the write failed, but its three bytes do not.
  EXPECT_EQ(w.Status(), 200);
  EXPECT_EQ(w.Bytes(), 0);
}
}  // namespace
