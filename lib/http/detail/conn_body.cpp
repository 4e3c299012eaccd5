/*
 * Turns the input that ConnIO has buffered into body bytes in the handler's buffer. A read serves
 * the bytes read ahead first, then alternates between decoding and waiting on the socket until
 * something is decoded, the body ends or an error occurs. The error is kept, so later reads fail
 * too instead of resuming a broken body.
 */
#include "lib/http/detail/conn_body.hpp"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <cstring>

#include "lib/http/max_bytes_body.hpp"

namespace http::detail {

namespace beasthttp = boost::beast::http;

std::expected<std::size_t, errors::Error> DecodeBody(RequestParser& parser, ConnIO& io,
                                                     std::span<char> buf) {
  parser.SetBodyBuffer(buf);
  while (!parser.is_done() && !io.Buffered().empty() && parser.BodyBytes() < buf.size()) {
    boost::system::error_code ec;
    auto in = io.Buffered();
    std::size_t used = parser.put(boost::asio::buffer(in.data(), in.size()), ec);
    io.Consume(used);
    if (ec == beasthttp::error::header_limit) return std::unexpected(kErrTrailerTooLarge);
    if (ec == beasthttp::error::need_more || ec == beasthttp::error::need_buffer) {
      // A chunk line or trailer that never ends would otherwise grow the input without end.
      if (used == 0 && io.Buffered().size() > RequestParser::kMaxTrailerBytes) {
        return std::unexpected(kErrTrailerTooLarge);
      }
      // Nothing was consumed, so the parser needs bytes that have not arrived; trying again with
      // the same input would spin. The caller gets what is decoded so far, perhaps 0.
      if (used == 0) break;
      continue;
    }
    if (ec) return std::unexpected(errors::Error("http: malformed request body: " + ec.message()));
  }
  return parser.BodyBytes();
}

std::expected<std::size_t, errors::Error> ConnBody::Read(std::span<char> buf) {
  if (error_) return std::unexpected(*error_);
  // Must come before the loop: nothing can be decoded into an empty buffer, so the read would end
  // up waiting for the client.
  if (buf.empty()) return 0;
  if (ahead_at_ < ahead_.size()) {
    std::size_t n = std::min(buf.size(), ahead_.size() - ahead_at_);
    std::memcpy(buf.data(), ahead_.data() + ahead_at_, n);
    ahead_at_ += n;
    return n;
  }
  if (parser_.is_done()) return 0;
  if (continue_pending_) {
    continue_pending_ = false;
    if (auto w = io_.Write({"HTTP/1.1 100 Continue\r\n\r\n"}, timeouts_.write_idle, deadline_);
        !w) {
      error_ = w.error();
      return std::unexpected(*error_);
    }
  }
  for (;;) {
    auto got = DecodeBody(parser_, io_, buf);
    if (!got) {
      error_ = got.error();
      return std::unexpected(*error_);
    }
    if (*got > 0) return *got;
    // Zero decoded bytes may only mean that a chunk line was consumed or input ran out, so the
    // parser decides whether this is the end.
    if (parser_.is_done()) return 0;
    if (!mayWait_) {
      error_ = ErrBodyNotReceived;
      return std::unexpected(*error_);
    }
    // The client may wait for what we still owe it before it sends more.
    if (auto f = io_.FlushAll(timeouts_.write_idle, deadline_); !f) {
      error_ = f.error();
      return std::unexpected(*error_);
    }
    // The idle limit starts anew with each wait while the deadline stays fixed: with read_idle at
    // 30 s and 10 s left, this waits 10 s at most.
    auto wait = std::min(deadline_, ConnIO::Clock::now() + timeouts_.read_idle);
    switch (io_.Read(wait)) {
      case ConnIO::Fill::kData:
        continue;
      case ConnIO::Fill::kEOF:
        error_ = errors::Error("unexpected EOF");
        break;
      case ConnIO::Fill::kTimeout:
        error_ = errors::Error("read: timeout");
        break;
      default:
        error_ = errors::Error("read: connection failed");
        break;
    }
    return std::unexpected(*error_);
  }
}

void ConnBody::FailTooLarge() {
  continue_pending_ = false;
  error_ = kErrBodyTooLarge;
}

bool ConnBody::CanDrain(std::uint64_t limit) const {
  if (Complete()) return true;
  if (continue_pending_ || error_) return false;
  auto left = parser_.Remaining();
  // When the parser cannot tell how much remains, the answer is true and `limit` has not been
  // applied.
  return !left || *left <= limit;
}

}  // namespace http::detail
