#include "lib/pg/pool.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "test_db.hpp"

namespace {

using namespace std::chrono_literals;

class Pool : public pgtest::DBTest {
 protected:
  // A pool of `max` connections to the test database.
  static std::shared_ptr<pg::Pool> Small(int max) {
    auto cfg = pg::ParseConfig(pgtest::DatabaseURL());
    EXPECT_TRUE(cfg);
    cfg->max_conns = max;
    auto pool = pg::Pool::Open(ctx::Context(), *cfg);
    EXPECT_TRUE(pool);
    return *pool;
  }

  static int BackendPID(pg::Pool& pool) {
    int pid = 0;
    auto r = pool.QueryRow(ctx::Context(), "SELECT pg_backend_pid()").Scan(pid);
    EXPECT_TRUE(r) << r.error().Message();
    return pid;
  }

  // Ends the server session `pid` from a separate connection and waits until it is gone.
  void Terminate(int pid) {
    bool gone = false;
    ASSERT_TRUE(pool_->QueryRow(ctx::Context(), "SELECT pg_terminate_backend($1::int, 5000)", {pid})
                    .Scan(gone));
    ASSERT_TRUE(gone);
  }
};

TEST_F(Pool, AcquireWaitsForAFreeConnectionUntilTheDeadline) {
  auto pool = Small(2);
  auto a = pool->Acquire(ctx::Context());
  auto b = pool->Acquire(ctx::Context());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(pool->Stat().total, 2);

  auto timed_out = pool->Acquire(ctx::Context().WithTimeout(100ms));
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(timed_out.error().Is(ctx::ErrDeadlineExceeded)) << timed_out.error().Message();

  const int pid_a = (*a)->BackendPID();
  std::thread releaser([&] {
    std::this_thread::sleep_for(100ms);
    *a = pg::Lease(std::move(*b));  // hands `a`'s connection back to the pool
  });
  auto waited = pool->Acquire(ctx::Context());
  releaser.join();
  ASSERT_TRUE(waited) << waited.error().Message();
  EXPECT_EQ((*waited)->BackendPID(), pid_a);
  EXPECT_EQ(pool->Stat().total, 2);
  // Both acquires that found no free connection count once each, however long they waited.
  EXPECT_EQ(pool->Stat().waits, 2u);
  EXPECT_EQ(pool->Stat().waiting, 0);
}

TEST_F(Pool, AContextThatMayNotBlockIsRefusedBeforeAnyWait) {
  auto pool = Small(1);
  auto held = pool->Acquire(ctx::Context());
  ASSERT_TRUE(held);
  const ctx::Context no_wait = ctx::Context().WithoutBlocking().WithTimeout(10s);
  auto lease = pool->Acquire(no_wait);
  ASSERT_FALSE(lease);
  EXPECT_TRUE(lease.error().Is(pg::ErrMayNotBlock));
  auto exec = pool->Exec(no_wait, "SELECT 1");
  ASSERT_FALSE(exec);
  EXPECT_TRUE(exec.error().Is(pg::ErrMayNotBlock));
  EXPECT_EQ(pool->Stat().waits, 0u);
}

TEST_F(Pool, ManyThreadsShareTheLimit) {
  auto pool = Small(3);
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 12; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        std::int64_t one = 0;
        if (!pool->QueryRow(ctx::Context(), "SELECT $1::int8", {1}).Scan(one) || one != 1) {
          ++failures;
        }
        if (pool->Stat().total > 3) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_LE(pool->Stat().total, 3);
}

TEST_F(Pool, DeadlineCancelsARunningStatement) {
  auto pool = Small(1);
  const int pid = BackendPID(*pool);
  const auto start = std::chrono::steady_clock::now();
  auto r = pool->Exec(ctx::Context().WithTimeout(200ms), "SELECT pg_sleep(5)");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ctx::ErrDeadlineExceeded)) << r.error().Message();
  EXPECT_LT(took, 4s);  // pg_sleep(5) did not run to its end
  // The statement was cancelled and drained, so the same connection serves the next call.
  EXPECT_EQ(BackendPID(*pool), pid);
}

TEST_F(Pool, CancellationAndClientHangUpStopAStatement) {
  auto pool = Small(1);
  {
    const ctx::Context c = ctx::Context().WithCancel();
    std::thread canceller([&] {
      std::this_thread::sleep_for(100ms);
      c.Cancel();
    });
    auto r = pool->Exec(c, "SELECT pg_sleep(5)");
    canceller.join();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(ctx::ErrCanceled)) << r.error().Message();
  }
  {
    int client[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, client), 0);
    const ctx::Context c = ctx::Context().WithHangupFd(client[0]);
    std::thread peer([&] {
      std::this_thread::sleep_for(100ms);
      ::close(client[1]);
    });
    std::string slept;
    auto r = pool->QueryRow(c, "SELECT pg_sleep(5)::text").Scan(slept);
    peer.join();
    ::close(client[0]);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(ctx::ErrCanceled)) << r.error().Message();
  }
  EXPECT_GT(BackendPID(*pool), 0);
}

TEST_F(Pool, KilledConnectionIsReplaced) {
  auto pool = Small(1);
  // Killed while idle in the pool: noticed before it is handed out.
  const int idle_pid = BackendPID(*pool);
  Terminate(idle_pid);
  const int next = BackendPID(*pool);
  EXPECT_NE(next, idle_pid);
  EXPECT_GT(next, 0);

  // Killed during a call: that call fails, the connection is dropped, the next call works.
  std::thread killer([&] {
    std::this_thread::sleep_for(200ms);
    Terminate(next);
  });
  auto r = pool->Exec(ctx::Context(), "SELECT pg_sleep(5)");
  killer.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().SQLState(), "57P01") << r.error().Message();
  EXPECT_EQ(pool->Stat().total, 0);
  const int third = BackendPID(*pool);
  EXPECT_NE(third, next);
  EXPECT_GT(third, 0);
}

// A server process that stops answering (here: stopped by a signal) takes the cancel but never
// replies. The call ends within its grace after the deadline and the connection is dropped
// rather than waited for; the pool serves again with a fresh one.
TEST_F(Pool, AFrozenServerProcessCostsTheDeadlineAndItsConnection) {
  auto pool = Small(1);
  const int pid = BackendPID(*pool);
  if (::kill(pid, SIGSTOP) != 0) GTEST_SKIP() << "cannot signal the server's processes";
  const auto start = std::chrono::steady_clock::now();
  auto r = pool->Exec(ctx::Context().WithTimeout(200ms), "SELECT 1");
  const auto took = std::chrono::steady_clock::now() - start;
  ::kill(pid, SIGCONT);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ctx::ErrDeadlineExceeded)) << r.error().Message();
  EXPECT_LT(took, 200ms + 1s);
  EXPECT_EQ(pool->Stat().total, 0);
  const int next = BackendPID(*pool);
  EXPECT_NE(next, pid);
  EXPECT_GT(next, 0);
}

TEST_F(Pool, PinKeepsOneConnectionForItsThreadUntilItEnds) {
  auto pool = Small(1);
  {
    pg::Pin pin(*pool);
    const int first = BackendPID(*pool);
    EXPECT_EQ(BackendPID(*pool), first);
    EXPECT_EQ(pool->Stat().idle, 0);

    // The pinned connection is not shared: another thread waits for it in vain.
    std::thread other([&] {
      auto r = pool->Exec(ctx::Context().WithTimeout(100ms), "SELECT 1");
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().Is(ctx::ErrDeadlineExceeded)) << r.error().Message();
    });
    other.join();

    // A pinned connection that broke is replaced at the next call.
    Terminate(first);
    ASSERT_TRUE(pool->Exec(ctx::Context(), "SELECT 1"));
    const int second = BackendPID(*pool);
    EXPECT_NE(second, first);
    EXPECT_GT(second, 0);
  }
  EXPECT_EQ(pool->Stat().idle, 1);
  EXPECT_TRUE(pool->Exec(ctx::Context().WithTimeout(1s), "SELECT 1"));
}

TEST_F(Pool, CloseWaitsForLeasesAndRefusesNewOnes) {
  auto pool = Small(2);
  auto lease = pool->Acquire(ctx::Context());
  ASSERT_TRUE(lease);
  ASSERT_TRUE(pool->Ping(ctx::Context()));  // leaves one idle connection
  std::atomic<bool> closed = false;
  std::thread closer([&] {
    pool->Close();
    closed = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(closed);
  // A leased connection still works while the pool is closing.
  EXPECT_TRUE((*lease)->Ping(ctx::Context()));
  auto refused = pool->Acquire(ctx::Context());
  ASSERT_FALSE(refused);
  lease = std::unexpected(pg::Error("released"));
  closer.join();
  EXPECT_TRUE(closed);
  EXPECT_EQ(pool->Stat().total, 0);
}

TEST_F(Pool, ConnectionErrorsNameNoPassword) {
  auto cfg = pg::ParseConfig(pgtest::DatabaseURL());
  ASSERT_TRUE(cfg);
  cfg->options.emplace_back("user", "no_such_role_x");
  cfg->options.emplace_back("password", "Hunter2pw");
  auto pool = pg::Pool::Open(ctx::Context(), *cfg);
  ASSERT_TRUE(pool);
  auto r = (*pool)->Ping(ctx::Context().WithTimeout(5s));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("no_such_role_x"), std::string::npos) << r.error().Message();
  EXPECT_EQ(r.error().Message().find("Hunter2pw"), std::string::npos);
}

}  // namespace
