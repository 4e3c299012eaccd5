#pragma once
// A request's (or start-up's) deadline and cancellation, handed to every blocking call.
//
// A Context is a cheap, copyable handle; copies share state. Derived contexts inherit
// their parent's deadline and cancellation and may tighten them. Thread-safe: any thread
// may test or cancel a context while others wait on it.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/errors/error.hpp"

namespace ctx {

using Clock = std::chrono::steady_clock;

// Why a context is done. Callers test `err.Is(ctx::ErrDeadlineExceeded)`.
inline const errors::Error ErrDeadlineExceeded =
    errors::Error::Sentinel("context deadline exceeded");
inline const errors::Error ErrCanceled = errors::Error::Sentinel("context canceled");

class Context {
 public:
  // The background context: no deadline, never cancelled (Cancel on it does nothing).
  // Making one allocates nothing.
  Context();

  // A child that is additionally cancelled by Cancel() on it (or on any copy of it).
  Context WithCancel() const;
  // A child whose deadline is the earlier of this one's and `at`.
  Context WithDeadline(Clock::time_point at) const;
  Context WithTimeout(Clock::duration d) const { return WithDeadline(Clock::now() + d); }
  // A child that counts as cancelled once the peer of socket `fd` hangs up. The socket is
  // only polled for hang-up by waiters (see HangupFd); it is never read.
  Context WithHangupFd(int fd) const;
  // A child for work that must never wait (it runs on a thread that serves many clients):
  // blocking calls handed it, or any context derived from it, fail at once instead.
  Context WithoutBlocking() const;
  // A child carrying one text value under `key`; Value() finds the innermost one.
  Context WithValue(std::string_view key, std::string value) const;

  // Cancels this context and every context derived from it. Idempotent.
  void Cancel() const;

  // The effective deadline, if any.
  std::optional<Clock::time_point> Deadline() const;
  // True once cancelled or past the deadline. Does not poll the hang-up socket.
  bool Done() const;
  // Nothing while not Done(); else ErrCanceled or ErrDeadlineExceeded.
  std::optional<errors::Error> Err() const;
  // False for a context made by WithoutBlocking or derived from one.
  bool MayBlock() const;
  // Socket to poll (POLLRDHUP) for a client hang-up, or -1.
  int HangupFd() const;
  // The innermost value stored under `key`, or empty.
  std::string_view Value(std::string_view key) const;

 private:
  struct Node;
  friend struct NodeAccess;
  explicit Context(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;  // null for the background context
};

}  // namespace ctx
