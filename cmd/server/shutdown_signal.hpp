#pragma once
// The shutdown signal: a context cancelled by the first SIGINT or SIGTERM. Later ones are
// absorbed while the process drains, so a second interrupt cannot cut the shutdown short.
#include <thread>

#include "lib/ctx/context.hpp"

class ShutdownSignal {
 public:
  // Blocks SIGINT and SIGTERM in the calling thread (and every thread started after it) and
  // starts the watcher. Construct before any other thread exists.
  ShutdownSignal();
  ~ShutdownSignal();
  ShutdownSignal(const ShutdownSignal&) = delete;
  ShutdownSignal& operator=(const ShutdownSignal&) = delete;

  const ctx::Context& Context() const { return ctx_; }
  // Blocks until the first signal has arrived.
  void Wait() const;

 private:
  ctx::Context ctx_;
  std::jthread watcher_;
};
