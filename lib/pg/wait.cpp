/*
 * Watches a context's own error, deadline and hang-up socket, either once or while polling another
 * socket.
 */
#include "lib/pg/wait.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pg {

namespace {

constexpr auto kTick = std::chrono::milliseconds(50);
constexpr short kHangupEvents = POLLRDHUP | POLLHUP | POLLERR;

bool HungUp(int fd) {
  // A negative descriptor means there is no hang-up socket to watch.
  if (fd < 0) return false;
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & kHangupEvents);
}

}  // namespace

std::optional<errors::Error> ContextEnded(const ctx::Context& ctx) {
  if (auto err = ctx.Err()) return err;
  if (HungUp(ctx.HangupFd())) return ctx::ErrCanceled;
  return std::nullopt;
}

WaitOutcome WaitSocket(const ctx::Context& ctx, int fd, short events) {
  const int hup = ctx.HangupFd();
  for (;;) {
    if (auto err = ctx.Err()) return {Wake::kContextDone, std::move(err)};
    auto tick = std::chrono::duration_cast<std::chrono::milliseconds>(kTick);
    if (auto deadline = ctx.Deadline()) {
      // Rounds up, so 0.4 ms left polls for 1 ms instead of spinning with a zero timeout.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - ctx::Clock::now());
      tick = std::clamp(left, std::chrono::milliseconds(0), tick);
    }
    pollfd fds[2] = {{fd, events, 0}, {hup, POLLRDHUP, 0}};
    const int n = ::poll(fds, hup >= 0 ? 2 : 1, static_cast<int>(tick.count()));
    if (n < 0) {
      // A signal is no failure; the loop rechecks the context and recomputes the timeout.
      if (errno == EINTR) continue;
      return {Wake::kFailed, errors::Error(std::string("poll: ") + std::strerror(errno))};
    }
    // Tested before fds[0], so a hang-up wins when both sockets report at once.
    if (hup >= 0 && (fds[1].revents & kHangupEvents)) {
      return {Wake::kContextDone, ctx::ErrCanceled};
    }
    if (fds[0].revents) return {Wake::kReady, {}};
  }
}

}  // namespace pg
