/*
 * One mutex-guarded flag decides which Stop call notifies and cancels.
 */
#include "lib/ctx/stop_flag.hpp"

namespace ctx {

bool StopFlag::Stop() {
  {
    std::lock_guard lock(mu_);
    if (stopped_) return false;
    stopped_ = true;
  }
  cv_.notify_all();
  root_.Cancel();
  return true;
}

bool StopFlag::Stopped() const {
  std::lock_guard lock(mu_);
  return stopped_;
}

bool StopFlag::Wait(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  // The predicate ignores spurious wakeups and catches a Stop made earlier.
  return !cv_.wait_for(lock, d, [this] { return stopped_; });
}

}  // namespace ctx
