#pragma once
// The body of one request as the handler reads it: first what the reactor read ahead before
// the handler ran, then the rest from the connection, decoded by the request's parser.
// Every wait for the client is bounded by the body timeouts. Not thread-safe: it belongs
// to the worker serving the request.
#include <chrono>
#include <cstdint>
#include <string>

#include "lib/errors/error.hpp"
#include "lib/http/body.hpp"
#include "lib/http/detail/conn_env.hpp"
#include "lib/http/detail/conn_io.hpp"
#include "lib/http/detail/request_parser.hpp"

namespace http::detail {

class ConnBody final : public BodyReader {
 public:
  // `ahead`: body bytes read before the handler ran. With `expect_continue`, the first
  // read sends "HTTP/1.1 100 Continue" to let the client send the body it holds back.
  // `deadline` bounds the whole body. Without `mayWait` (on an I/O thread) a read that
  // would wait for the client fails with ErrBodyNotReceived instead.
  ConnBody(RequestParser& parser, ConnIO& io, const std::string& ahead, bool expect_continue,
           const ConnTimeouts& timeouts, std::chrono::steady_clock::time_point deadline,
           bool mayWait = true)
      : parser_(parser),
        io_(io),
        ahead_(ahead),
        continue_pending_(expect_continue),
        mayWait_(mayWait),
        timeouts_(timeouts),
        deadline_(deadline) {}

  std::expected<std::size_t, errors::Error> Read(std::span<char> buf) override;

  // True once the whole body has been read.
  bool Complete() const { return ahead_at_ == ahead_.size() && parser_.is_done(); }
  // Whether the connection can be reused by reading and dropping the rest of the body,
  // at most `limit` bytes: not when the client still waits for 100 Continue (it has not
  // sent the body), the body failed, or it declares more than `limit` still to come.
  bool CanDrain(std::uint64_t limit) const;
  // The final answer goes out first: no 100 Continue any more.
  void CancelContinue() { continue_pending_ = false; }
  // For a body declared longer than any handler reads: every read fails as over the limit,
  // without waiting for a byte or inviting one.
  void FailTooLarge();

 private:
  RequestParser& parser_;
  ConnIO& io_;
  const std::string& ahead_;
  std::size_t ahead_at_ = 0;
  bool continue_pending_;
  bool mayWait_;
  const ConnTimeouts& timeouts_;
  std::chrono::steady_clock::time_point deadline_;
  std::optional<errors::Error> error_;
};

// Decodes buffered input into `buf` through `parser` (whose head is done). Gives the bytes
// decoded, or an error: "http: malformed request body: ..." or, for a trailer section or
// chunk line past its limit, kErrTrailerTooLarge.
std::expected<std::size_t, errors::Error> DecodeBody(RequestParser& parser, ConnIO& io,
                                                     std::span<char> buf);

inline const errors::Error ErrBodyNotReceived =
    errors::Error::Sentinel("http: request body not received before a non-blocking handler");
inline const errors::Error kErrTrailerTooLarge =
    errors::Error::Sentinel("http: request trailer too large");

}  // namespace http::detail
