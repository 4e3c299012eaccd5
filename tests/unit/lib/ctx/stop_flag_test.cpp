#include "lib/ctx/stop_flag.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace std::chrono_literals;

TEST(StopFlag, WaitRunsOutUntilStopThenWakesEveryWaiterAndCancelsTheRoot) {
  ctx::StopFlag f;
  EXPECT_TRUE(f.Wait(1ms));
  EXPECT_FALSE(f.Root().Done());
  // Waiters that would otherwise sleep for an hour.
  auto a = std::async(std::launch::async, [&] { return f.Wait(1h); });
  auto b = std::async(std::launch::async, [&] { return f.Wait(1h); });
  EXPECT_TRUE(f.Stop());
  EXPECT_FALSE(a.get());
  EXPECT_FALSE(b.get());
  EXPECT_TRUE(f.Stopped());
  EXPECT_TRUE(f.Root().Done());
  EXPECT_FALSE(f.Stop());
  EXPECT_FALSE(f.Wait(1h));
}
