#pragma once
// Waiting on a socket within a context: the one place that turns a context's deadline,
// cancellation and hang-up socket into poll() calls. Thread-safe (no shared state).
#include <optional>

#include "lib/errors/error.hpp"

#include "lib/ctx/context.hpp"

namespace pg {

enum class Wake { kReady, kContextDone, kFailed };

struct WaitOutcome {
  Wake wake;
  // For kContextDone, ctx::ErrDeadlineExceeded or ctx::ErrCanceled; for kFailed, the poll
  // error; nothing for kReady.
  std::optional<errors::Error> reason;
};

// Waits until `fd` reports one of `events` (POLLIN, POLLOUT), or ctx is done, or the peer of
// ctx.HangupFd() hangs up (reported as ctx::ErrCanceled). Wakes at least every 50 ms to notice a
// cancellation by flag.
WaitOutcome WaitSocket(const ctx::Context& ctx, int fd, short events);

// Why ctx is over, without waiting: its Err(), or ctx::ErrCanceled when the peer of its
// hang-up socket has gone; nothing while it is still live.
std::optional<errors::Error> ContextEnded(const ctx::Context& ctx);

}  // namespace pg
