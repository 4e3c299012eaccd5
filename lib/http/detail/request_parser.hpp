#pragma once
// Parses one HTTP/1.x request from the bytes of a connection: the head straight into a
// Request (fields of any size up to the head limit, unlike Beast's own field storage, whose
// fields end at 64 KiB), then the body, Content-Length or chunked, into buffers the reader
// lends it. Not thread-safe: one thread at a time.
#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "lib/http/request.hpp"

namespace http::detail {

class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  // Whole head (request line and fields) at most this long: 431 beyond. About what nginx's
  // default buffers take (1 KiB, then 4 of 8 KiB); the head waits whole in the connection's
  // input buffer, so this bounds what a head that never ends holds.
  static constexpr std::uint32_t kMaxHeaderBytes = 32 * 1024;
  // The trailer section of a chunked body, and a chunk's size line, at most this long.
  static constexpr std::size_t kMaxTrailerBytes = 16 * 1024;

  // What the head says about the body's framing (RFC 9112 §6).
  enum class Framing { kNone, kLength, kChunked, kBadCoding, kUnknownCoding };

  // Fills `req`'s method, target, version and headers; `req` must outlive the parser.
  explicit RequestParser(Request& req);

  // Once the head is done: how the body is framed, and the number of Host fields.
  Framing BodyFraming() const;
  std::size_t HostCount() const { return hosts_; }
  // Body bytes declared and not yet parsed; unknown (nullopt) for a chunked body.
  std::optional<std::uint64_t> Remaining() const;

  // Lends `buf` for the next body bytes; Put then decodes at most buf.size() into it.
  void SetBodyBuffer(std::span<char> buf) {
    body_ = buf;
    got_ = 0;
  }
  // Body bytes decoded into the lent buffer since SetBodyBuffer.
  std::size_t BodyBytes() const { return got_; }

 private:
  void on_request_impl(boost::beast::http::verb, boost::beast::string_view method,
                       boost::beast::string_view target, int version,
                       boost::system::error_code& ec) override;
  void on_response_impl(int, boost::beast::string_view, int, boost::system::error_code&) override {}
  void on_field_impl(boost::beast::http::field f, boost::beast::string_view name,
                     boost::beast::string_view value, boost::system::error_code& ec) override;
  void on_header_impl(boost::system::error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& length,
                         boost::system::error_code& ec) override;
  std::size_t on_body_impl(boost::beast::string_view body, boost::system::error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, boost::beast::string_view ext,
                            boost::system::error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t remain, boost::beast::string_view body,
                                 boost::system::error_code& ec) override;
  void on_finish_impl(boost::system::error_code& ec) override;

  std::size_t Take(boost::beast::string_view body, boost::system::error_code& ec);

  Request& req_;
  std::size_t hosts_ = 0;
  bool head_done_ = false;
  std::size_t trailer_bytes_ = 0;
  std::uint64_t parsed_ = 0;
  std::span<char> body_;
  std::size_t got_ = 0;
};

}  // namespace http::detail
