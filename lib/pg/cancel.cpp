#include "lib/pg/cancel.hpp"

#include <libpq-fe.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace pg {

namespace {

// Each pending request holds a thread; a server that stays away must not collect them
// without limit. The pool's connections are far fewer than this.
constexpr int kMaxPending = 32;
std::atomic<int> pending{0};

struct Outcome {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool acknowledged = false;
};

}  // namespace

bool Cancel(pg_conn* conn, std::chrono::steady_clock::time_point deadline) {
  // A copy of what the request needs: the thread may outlive the connection.
  std::unique_ptr<PGcancel, decltype(&PQfreeCancel)> cancel(PQgetCancel(conn), &PQfreeCancel);
  if (!cancel) return false;
  if (pending.fetch_add(1) >= kMaxPending) {
    pending.fetch_sub(1);
    return false;
  }
  auto outcome = std::make_shared<Outcome>();
  try {
    std::thread([outcome, cancel = std::move(cancel)] {
      char errbuf[256];
      const bool ok = PQcancel(cancel.get(), errbuf, sizeof errbuf) == 1;
      pending.fetch_sub(1);
      std::lock_guard lock(outcome->mu);
      outcome->done = true;
      outcome->acknowledged = ok;
      outcome->cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    pending.fetch_sub(1);
    return false;
  }
  std::unique_lock lock(outcome->mu);
  outcome->cv.wait_until(lock, deadline, [&] { return outcome->done; });
  return outcome->acknowledged;
}

}  // namespace pg
