/*
 * Feeds buffered connection input to the request parser, which decodes the body straight into the
 * caller's buffer. Read goes to the socket only when the input at hand yields no body bytes, and
 * gives 0 at the end. A failure is kept in error_ and repeated by later reads, and Drain is a loop
 * over Read.
 */
#include "lib/http/conn_body.hpp"

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

namespace http {

namespace beasthttp = boost::beast::http;

std::expected<std::size_t, std::string> ConnBody::Read(std::span<char> buf) {
  if (!error_.empty()) return std::unexpected(error_);
  if (parser_.is_done() || buf.empty()) return 0;
  if (continue_pending_) {
    continue_pending_ = false;
    if (auto w = io_.Write({"HTTP/1.1 100 Continue\r\n\r\n"}); !w) {
      error_ = w.error();
      return std::unexpected(error_);
    }
  }
  for (;;) {
    if (!io_.Buffered().empty()) {
      auto& body = parser_.get().body();
      body.data = buf.data();
      body.size = buf.size();
      boost::system::error_code ec;
      auto in = io_.Buffered();
      std::size_t used = parser_.put(boost::asio::buffer(in.data(), in.size()), ec);
      io_.Consume(used);
      // The parser lowers body.size to the room left: a 100-byte buffer with 70 left gives 30.
      std::size_t got = buf.size() - body.size;
      body.data = nullptr;
      body.size = 0;
      // need_buffer just means that `buf` is full.
      if (ec == beasthttp::error::need_buffer) ec = {};
      if (ec && ec != beasthttp::error::need_more) {
        error_ = "http: malformed request body: " + ec.message();
        return std::unexpected(error_);
      }
      if (got > 0) return got;
      if (parser_.is_done()) return 0;
      // Framing such as a chunk header was consumed without giving data, so the remaining input is
      // tried before waiting.
      if (used > 0 && !io_.Buffered().empty()) continue;
    }
    switch (io_.Read(std::nullopt)) {
      case ConnIO::Fill::kData:
        continue;
      case ConnIO::Fill::kEOF:
        error_ = "unexpected EOF";
        break;
      default:
        error_ = "read: connection failed";
        break;
    }
    return std::unexpected(error_);
  }
}

bool ConnBody::Drain(std::size_t limit) {
  if (parser_.is_done()) return true;
  if (continue_pending_ || !error_.empty()) return false;
  std::array<char, 16384> scratch;
  std::size_t total = 0;
  // A body of exactly `limit` bytes still gets the further Read that reports its end.
  while (total <= limit) {
    auto n = Read(scratch);
    if (!n) return false;
    if (*n == 0) return true;
    total += *n;
  }
  return false;
}

}  // namespace http
