#pragma once
// Buffered blocking I/O on one TCP socket, for the worker thread that holds the connection.
// Waits with a deadline or a stop signal are bounded with poll(2); the short wait for a
// keep-alive client's next request is a plain blocking receive, the cheapest way to wait.
// Not thread-safe: one thread at a time (the connection's current worker).
#include <chrono>
#include <cstddef>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace http {

class ConnIO {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Fill { kData, kEOF, kTimeout, kStopped, kError };

  // `fd` stays owned by the caller. `idle_wait` bounds WaitIdle; it is set on the socket as
  // its receive timeout.
  ConnIO(int fd, std::chrono::milliseconds idle_wait);

  // Puts the socket back into blocking mode (the I/O threads' readiness wait leaves it
  // non-blocking).
  void SetBlocking();

  // Appends whatever the socket has to the input buffer, waiting until `deadline` (none:
  // no limit) for at least one byte. While the socket has nothing to read, a readable
  // `stop_fd` (if >= 0) ends the wait with kStopped.
  Fill Read(std::optional<Clock::time_point> deadline, int stop_fd = -1);
  // Like Read, waiting at most `idle_wait`; the socket must be in blocking mode.
  Fill WaitIdle();
  // Input received and not yet consumed.
  std::string_view Buffered() const { return {data_.get() + beg_, end_ - beg_}; }
  void Consume(std::size_t n);
  // Frees the input buffer's memory when it holds nothing (for connections left idle).
  void Shrink();

  static constexpr std::size_t kMaxPieces = 8;
  // Sends all pieces (at most kMaxPieces) in order, waiting as long as the peer needs.
  // Gives an error text ("write: broken pipe") when the connection fails.
  std::expected<void, std::string> Write(std::initializer_list<std::string_view> pieces);

  // Ends our sending side, then reads and drops what the peer still sends for up to
  // `linger`, so that unread input does not turn our close into a reset that destroys the
  // answer in flight.
  void LingerBeforeClose(Clock::duration linger);

 private:
  void Reserve();
  Fill Receive(int flags);

  int fd_;
  std::unique_ptr<char[]> data_;
  std::size_t cap_ = 0, beg_ = 0, end_ = 0;
};

}  // namespace http
