#pragma once
// What a background thread waits on between rounds of work: a stop flag, a condition variable
// that wakes every waiter when the flag is set, and a context that is cancelled at the same
// moment, so that a blocking call in progress ends too. Thread-safe.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "lib/ctx/context.hpp"

namespace ctx {

class StopFlag {
 public:
  // Sets the flag, wakes every waiter and cancels Root(). False when it was already set.
  bool Stop();
  bool Stopped() const;
  // Waits `d` or until Stop, whichever comes first; false once stopping.
  bool Wait(std::chrono::milliseconds d);
  // The context for the thread's blocking calls: cancelled by Stop.
  const Context& Root() const { return root_; }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;
  const Context root_ = Context().WithCancel();
};

}  // namespace ctx
