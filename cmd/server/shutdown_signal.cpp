/*
 * Turns SIGINT and SIGTERM into a cancelled context. The constructor blocks both signals, and a
 * watcher thread collects them and cancels the context that Wait polls.
 */
#include "cmd/server/shutdown_signal.hpp"

#include <pthread.h>
#include <signal.h>

#include <chrono>

namespace {
sigset_t ShutdownSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

ShutdownSignal::ShutdownSignal() : ctx_(ctx::Context().WithCancel()) {
  sigset_t set = ShutdownSet();
  // Must come before the watcher starts, since a thread inherits its creator's mask; an unblocked
  // signal would end the process by default.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  watcher_ = std::jthread([this](std::stop_token stop) {
    sigset_t s = ShutdownSet();
    // Waking every 100 ms lets the watcher notice the destructor's stop request.
    timespec tick{0, 100'000'000};
    while (!stop.stop_requested()) {
      if (sigtimedwait(&s, nullptr, &tick) > 0) ctx_.Cancel();
    }
  });
}

ShutdownSignal::~ShutdownSignal() {
  watcher_.request_stop();
  watcher_.join();
}

void ShutdownSignal::Wait() const {
  while (!ctx_.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}
