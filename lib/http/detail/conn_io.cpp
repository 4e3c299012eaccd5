/*
 * Moves bytes between one socket and two buffers: data_ holds input, unread from beg_ to end_, and
 * out_ holds output the kernel has not taken yet, from out_beg_ on. Receives go through Reserve
 * first, which guarantees free space after end_. Write sends directly while nothing is pending and
 * otherwise queues behind out_, so bytes leave in order. Whenever a buffer's capacity may have
 * changed, Count passes the difference to the server's shared total.
 */
#include "lib/http/detail/conn_io.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace http::detail {

namespace {

constexpr std::size_t kMinBuffer = 4096;

// Read buffers that connections gave back when they went idle, kept for the next request on
// this thread: at this size every allocation and release goes through the allocator's slow
// path, once per keep-alive request otherwise. Few are kept, so idle connections still hold
// no memory.
constexpr std::size_t kKeptBuffers = 32;
thread_local std::vector<std::unique_ptr<char[]>> keptBuffers;

// The result has exactly kMinBuffer bytes, uninitialised or with old contents, because Shrink
// gives back no other size.
std::unique_ptr<char[]> TakeBuffer() {
  if (keptBuffers.empty()) return std::make_unique_for_overwrite<char[]>(kMinBuffer);
  auto b = std::move(keptBuffers.back());
  keptBuffers.pop_back();
  return b;
}

void GiveBack(std::unique_ptr<char[]> b) {
  // With the store full, the buffer is freed when b goes out of scope.
  if (keptBuffers.size() < kKeptBuffers) keptBuffers.push_back(std::move(b));
}

std::string ErrnoText(int err) {
  std::string s = std::strerror(err);
  // Lowers the first letter so that the text reads on after a prefix: "Broken pipe" becomes
  // "write: broken pipe".
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// Milliseconds for poll(2) until `deadline`, rounded up; -1 without one.
int PollTimeout(std::optional<ConnIO::Clock::time_point> deadline) {
  if (!deadline) return -1;
  auto left = *deadline - ConnIO::Clock::now();
  if (left <= ConnIO::Clock::duration::zero()) return 0;
  // With 0.4 ms left this gives 1. Rounding down would give 0, and poll would return at once,
  // before the deadline.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace

ConnIO::ConnIO(int fd, std::chrono::milliseconds idle_wait, HeldBytes* held)
    : fd_(fd), held_(held) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(idle_wait).count();
  // 1500 ms becomes 1 s and 500000 us. The kernel takes a zero timeout as no limit, so an
  // idle_wait of 0 would let WaitIdle block without end.
  timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

ConnIO::~ConnIO() {
  // Takes back this connection's whole share, so held_ must still exist here.
  if (held_) held_->Add(-Counted());
}

void ConnIO::Count() {
  if (!held_) return;
  const auto now = static_cast<std::int64_t>(cap_ + out_.capacity() + also_);
  const std::int64_t before = Counted();
  if (now == before) return;
  // Only the difference is added: input capacity growing from 4096 to 8192, with the rest
  // unchanged, adds 4096.
  held_->Add(now - before);
  counted_.store(now, std::memory_order_relaxed);
}

void ConnIO::SetBlocking() {
  int off = 0;
  ::ioctl(fd_, FIONBIO, &off);
}

// Does nothing while there is room after end_; a receive into zero bytes would return 0 and pass
// for the end of input. Consumed space is reused before the buffer doubles: with cap_ 4096, beg_
// 1000 and end_ 4096, the 3096 unread bytes move to the front and 1000 become free. Either way,
// views from Buffered become invalid.
void ConnIO::Reserve() {
  if (end_ == cap_) {
    if (beg_ > 0) {
      std::memmove(data_.get(), data_.get() + beg_, end_ - beg_);
      end_ -= beg_;
      beg_ = 0;
    } else {
      std::size_t cap = cap_ == 0 ? kMinBuffer : cap_ * 2;
      auto grown = cap_ == 0 ? TakeBuffer() : std::make_unique_for_overwrite<char[]>(cap);
      if (end_ > 0) std::memcpy(grown.get(), data_.get(), end_);
      data_ = std::move(grown);
      cap_ = cap;
      Count();
    }
  }
}

// One receive; kTimeout stands for "nothing yet".
ConnIO::Fill ConnIO::Receive(int flags) {
  for (;;) {
    ssize_t n = ::recv(fd_, data_.get() + end_, cap_ - end_, flags);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      return Fill::kData;
    }
    if (n == 0) return Fill::kEOF;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Fill::kTimeout;
    return Fill::kError;
  }
}

ConnIO::Fill ConnIO::WaitIdle() {
  Reserve();
  // A blocking receive that outlasts the socket's receive timeout fails with EAGAIN, which Receive
  // gives as kTimeout.
  return Receive(0);
}

ConnIO::Fill ConnIO::ReadNow() {
  Reserve();
  return Receive(MSG_DONTWAIT);
}

ConnIO::Fill ConnIO::Read(std::optional<Clock::time_point> deadline, int stop_fd) {
  Reserve();
  for (;;) {
    // Receiving before polling saves a poll when data is already there, and delivers that data
    // even if the deadline has passed. After a poll the loop returns here, so end of input and
    // socket errors are found by the receive.
    if (Fill f = Receive(MSG_DONTWAIT); f != Fill::kTimeout) return f;

    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    int r = ::poll(fds, stop_fd >= 0 ? 2 : 1, PollTimeout(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Fill::kError;
    if (r == 0) return Fill::kTimeout;
    if (fds[0].revents == 0 && stop_fd >= 0 && fds[1].revents != 0) return Fill::kStopped;
  }
}

void ConnIO::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    Reserve();
    const std::size_t n = std::min(bytes.size(), cap_ - end_);
    std::memcpy(data_.get() + end_, bytes.data(), n);
    end_ += n;
    bytes.remove_prefix(n);
  }
}

void ConnIO::Consume(std::size_t n) {
  beg_ += n;
  // n must not exceed what is buffered, or beg_ would pass end_. Once all is consumed, both
  // offsets return to 0 and the whole buffer is free without moving anything.
  if (beg_ == end_) beg_ = end_ = 0;
}

void ConnIO::Shrink() {
  if (beg_ == end_) {
    if (cap_ == kMinBuffer) GiveBack(std::move(data_));
    data_.reset();
    cap_ = beg_ = end_ = 0;
  }
  // Swapping with a fresh string releases the capacity, which clear would keep.
  if (out_.empty()) std::string().swap(out_);
  Count();
}

bool ConnIO::DiscardNow() {
  for (;;) {
    // Drops unread input as well, and lets each round reuse the same space, so the buffer does not
    // grow with what is discarded.
    beg_ = end_ = 0;
    switch (ReadNow()) {
      case Fill::kData:
        continue;
      case Fill::kTimeout:
        return true;
      default:
        return false;
    }
  }
}

std::expected<bool, errors::Error> ConnIO::FlushNow() {
  while (out_beg_ < out_.size()) {
    ssize_t n =
        ::send(fd_, out_.data() + out_beg_, out_.size() - out_beg_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        return std::unexpected(errors::Error("write: " + ErrnoText(errno)));
      }
      // Keeps the text that was sent from piling up in front of what is still to go.
      if (out_beg_ >= out_.size() / 2) {
        // Waiting until about half is sent keeps the copying in proportion: with 60 of 100 bytes
        // sent, 40 are moved.
        out_.erase(0, out_beg_);
        out_beg_ = 0;
      }
      return false;
    }
    out_beg_ += static_cast<std::size_t>(n);
  }
  out_.clear();
  out_beg_ = 0;
  return true;
}

std::expected<void, errors::Error> ConnIO::WaitPending(std::size_t limit, Clock::duration progress,
                                                       Clock::time_point deadline) {
  auto last_progress = Clock::now();
  for (;;) {
    std::size_t before = out_.size() - out_beg_;
    auto done = FlushNow();
    if (!done) return std::unexpected(done.error());
    std::size_t left = out_.size() - out_beg_;
    auto now = Clock::now();
    // Where waiting is not allowed this succeeds with more than `limit` still pending, so success
    // from FlushAll does not by itself mean that everything was sent.
    if (left <= limit || !mayWait_) return {};
    // Any byte the peer takes restarts the `progress` limit, but `deadline` never moves.
    if (left < before) last_progress = now;
    auto give_up = std::min(deadline, last_progress + progress);
    if (now >= give_up) return std::unexpected(errors::Error("write: timeout"));
    pollfd pfd{fd_, POLLOUT, 0};
    int r = ::poll(&pfd, 1, PollTimeout(give_up));
    if (r < 0 && errno != EINTR)
      return std::unexpected(errors::Error("write: " + ErrnoText(errno)));
  }
}

std::expected<void, errors::Error> ConnIO::FlushAll(Clock::duration progress,
                                                    Clock::time_point deadline) {
  return WaitPending(0, progress, deadline);
}

std::expected<void, errors::Error> ConnIO::Write(std::initializer_list<std::string_view> pieces,
                                                 Clock::duration progress,
                                                 Clock::time_point deadline) {
  // iov has kMaxPieces fixed slots; empty pieces count towards the limit although they take none.
  if (pieces.size() > kMaxPieces) throw std::logic_error("ConnIO::Write: too many pieces");
  if (!out_.empty()) {
    // Sending these directly would put them ahead of the output already queued.
    for (auto p : pieces) out_ += p;
    Count();
    return WaitPending(kMaxPending, progress, deadline);
  }
  std::array<iovec, kMaxPieces> iov;
  std::size_t count = 0;
  for (auto p : pieces) {
    if (!p.empty()) iov[count++] = {const_cast<char*>(p.data()), p.size()};
  }
  std::size_t at = 0;
  while (at < count) {
    msghdr msg{};
    msg.msg_iov = iov.data() + at;
    msg.msg_iovlen = count - at;
    ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        return std::unexpected(errors::Error("write: " + ErrnoText(errno)));
      }
      break;
    }
    // A send may stop inside a piece. With pieces of 10 and 20 bytes and 15 sent, the first is
    // skipped and the second goes on from its byte 5 with 15 left.
    auto left = static_cast<std::size_t>(n);
    while (at < count && left >= iov[at].iov_len) left -= iov[at++].iov_len;
    if (left > 0) {
      iov[at].iov_base = static_cast<char*>(iov[at].iov_base) + left;
      iov[at].iov_len -= left;
    }
  }
  if (at == count) return {};
  // The pieces are only views of the caller's memory, so the unsent rest is copied before
  // returning.
  for (; at < count; ++at) out_.append(static_cast<const char*>(iov[at].iov_base), iov[at].iov_len);
  Count();
  return WaitPending(kMaxPending, progress, deadline);
}

}  // namespace http::detail
