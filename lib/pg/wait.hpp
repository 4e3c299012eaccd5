#pragma once
// Waiting on a socket within a context: the one place that turns a context's deadline,
// cancellation and hang-up socket into poll() calls. Thread-safe (no shared state).
#include <string>

#include "lib/ctx/context.hpp"

namespace pg {

enum class Wake { kReady, kContextDone, kFailed };

struct WaitOutcome {
  Wake wake;
  // For kContextDone, ctx::kDeadlineExceeded or ctx::kCanceled; for kFailed, the poll error.
  std::string reason;
};

// Waits until `fd` reports one of `events` (POLLIN, POLLOUT), or ctx is done, or the peer of
// ctx.HangupFd() hangs up (reported as ctx::kCanceled). Wakes at least every 50 ms to notice a
// cancellation by flag.
WaitOutcome WaitSocket(const ctx::Context& ctx, int fd, short events);

// Why ctx is over, without waiting: its Err(), or ctx::kCanceled when the peer of its hang-up
// socket has gone; empty while it is still live.
std::string ContextEnded(const ctx::Context& ctx);

}  // namespace pg
