#pragma once
// Buffered I/O on one TCP socket. The socket stays in blocking mode; every wait is bounded,
// by a deadline with poll(2), or, for the short wait for a keep-alive client's next request,
// by the socket's receive timeout (a plain blocking receive: the cheapest way to wait).
// Output the peer is slow to take is kept (up to kMaxPending bytes, or all of it while
// waiting is not allowed) so that the caller can go on and leave the rest to the reactor.
// What its buffers hold (their capacity) is added to a count the server keeps of all its
// connections. Not thread-safe: one thread at a time (the connection's worker, or its I/O
// thread).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/errors/error.hpp"

namespace http::detail {

// The bytes the buffers of a server's connections hold, and the most they held since the
// peak was last set back. Thread-safe.
struct HeldBytes {
  std::atomic<std::int64_t> now{0};
  std::atomic<std::int64_t> peak{0};
  void Add(std::int64_t delta) {
    const std::int64_t total = now.fetch_add(delta, std::memory_order_relaxed) + delta;
    if (delta > 0 && total > peak.load(std::memory_order_relaxed)) {
      peak.store(total, std::memory_order_relaxed);
    }
  }
};

class ConnIO {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Fill { kData, kEOF, kTimeout, kStopped, kError };

  // `fd` stays owned by the caller. `idle_wait` bounds WaitIdle; it is set on the socket as
  // its receive timeout. `held` (if set, outliving this) counts the bytes of the buffers.
  ConnIO(int fd, std::chrono::milliseconds idle_wait, HeldBytes* held = nullptr);
  ~ConnIO();
  ConnIO(const ConnIO&) = delete;
  ConnIO& operator=(const ConnIO&) = delete;
  // Adds `bytes` held elsewhere for this connection (a body read ahead) to the count, in
  // place of the figure given before.
  void CountAlso(std::size_t bytes) {
    also_ = bytes;
    Count();
  }
  // What the count has of this connection; any thread.
  std::int64_t Counted() const { return counted_.load(std::memory_order_relaxed); }

  // Puts the socket back into blocking mode (the reactor's readiness wait may leave it
  // non-blocking).
  void SetBlocking();
  // Whether Write and FlushAll may wait for the peer: not on an I/O thread, where every
  // wait belongs to the reactor. Off at first.
  void SetMayWait(bool may) { mayWait_ = may; }

  // Appends whatever the socket has to the input buffer, waiting until `deadline` (none:
  // no limit) for at least one byte. While the socket has nothing to read, a readable
  // `stop_fd` (if >= 0) ends the wait with kStopped.
  Fill Read(std::optional<Clock::time_point> deadline, int stop_fd = -1);
  // Appends what the socket has now, without waiting (kTimeout: nothing yet).
  Fill ReadNow();
  // Like Read, waiting at most `idle_wait`; the socket must be in blocking mode.
  Fill WaitIdle();
  // Adds bytes that were received from the socket by other means to the input.
  void Append(std::string_view bytes);
  // Input received and not yet consumed.
  std::string_view Buffered() const { return {data_.get() + beg_, end_ - beg_}; }
  void Consume(std::size_t n);
  // Frees the buffers' memory when they hold nothing (for connections left idle).
  void Shrink();

  static constexpr std::size_t kMaxPieces = 8;
  // Output accepted but not yet sent beyond which Write waits for the peer.
  static constexpr std::size_t kMaxPending = 64 * 1024;
  // Sends the pieces (at most kMaxPieces) in order after any pending output. What the peer
  // does not take at once is kept; Write waits for the peer only while more than
  // kMaxPending is kept, each wait bounded by `progress` and all of it by `deadline`.
  // Gives an error ("write: broken pipe", "write: timeout") when the connection fails.
  std::expected<void, errors::Error> Write(std::initializer_list<std::string_view> pieces,
                                           Clock::duration progress, Clock::time_point deadline);
  // Waits, bounded likewise, until no output is pending.
  std::expected<void, errors::Error> FlushAll(Clock::duration progress, Clock::time_point deadline);
  // Sends what the peer takes now. True when nothing is pending any more.
  std::expected<bool, errors::Error> FlushNow();
  bool Pending() const { return !out_.empty(); }
  std::size_t PendingBytes() const { return out_.size() - out_beg_; }

  // Reads and drops what arrived, without waiting. False once the peer ended or failed.
  bool DiscardNow();

 private:
  void Reserve();
  void Count();
  Fill Receive(int flags);
  std::expected<void, errors::Error> WaitPending(std::size_t limit, Clock::duration progress,
                                                 Clock::time_point deadline);

  int fd_;
  std::unique_ptr<char[]> data_;
  std::size_t cap_ = 0, beg_ = 0, end_ = 0;
  std::string out_;
  std::size_t out_beg_ = 0;
  bool mayWait_ = false;
  HeldBytes* held_;
  std::atomic<std::int64_t> counted_{0};  // what held_ has of this connection
  std::size_t also_ = 0;
};

}  // namespace http::detail
