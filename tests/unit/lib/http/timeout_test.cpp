/*
 * Runs small handlers under http::Timeout and checks the deadline they see and the statuses that
 * reach the writer. Both tests go through one helper, which returns the logged statuses, so an
 * empty vector means that no status was sent.
 */
#include "lib/http/timeout.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "lib/http/testing/recorder.hpp"

namespace {

using namespace std::chrono_literals;

// Keeps every status passed to it, to tell a superfluous second status from none.
struct StatusLog : http::testing::ResponseRecorder {
  // A bare Write must be logged here as 200 too, since the body case below expects it.
  void WriteHeader(int status) override {
    statuses.push_back(status);
    ResponseRecorder::WriteHeader(status);
  }
  std::vector<int> statuses;
};

std::vector<int> Through(std::chrono::milliseconds d, const http::Handler& inner) {
  StatusLog w;
  http::Request r;
  auto outer = r.context;
  http::Timeout(d)(inner)(w, r);
  EXPECT_EQ(r.context.Deadline(), outer.Deadline()) << "the outer context comes back";
  return w.statuses;
}

TEST(Timeout, HandlerSeesTheDeadline) {
  std::optional<ctx::Clock::time_point> seen;
  auto before = ctx::Clock::now();
  Through(15s, [&](http::ResponseWriter&, http::Request& r) { seen = r.context.Deadline(); });
  ASSERT_TRUE(seen.has_value());
  // Only a lower bound is exact, because the deadline is computed from a clock reading no earlier
  // than the one above.
  EXPECT_GE(*seen, before + 15s);
}

TEST(Timeout, Gives504OnlyWhenNothingWasSent) {
  auto nothing = [](http::ResponseWriter&, http::Request&) {};
  auto status = [](http::ResponseWriter& w, http::Request&) { w.WriteHeader(200); };
  auto body = [](http::ResponseWriter& w, http::Request&) { (void)w.Write("x"); };
  // A zero timeout has expired by the time the handler returns, so no sleep is needed.
  EXPECT_EQ(Through(0ms, nothing), (std::vector<int>{504}));
  EXPECT_EQ(Through(0ms, status), (std::vector<int>{200}));
  EXPECT_EQ(Through(0ms, body), (std::vector<int>{200}));
  EXPECT_EQ(Through(15s, nothing), (std::vector<int>{}));
}

}  // namespace
