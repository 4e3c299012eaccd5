#pragma once
// The body of one request as it arrives on the connection: Content-Length or chunked,
// decoded by the request parser that read the header. Not thread-safe: it belongs to the
// worker serving the request.
// GCC 12 under the sanitizers sees boost::optional inside the parser as maybe-uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#pragma GCC diagnostic pop

#include "lib/http/body.hpp"
#include "lib/http/conn_io.hpp"

namespace http {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

class ConnBody final : public BodyReader {
 public:
  // With `expect_continue`, the first read sends "HTTP/1.1 100 Continue" to let the client
  // send the body it holds back.
  ConnBody(RequestParser& parser, ConnIO& io, bool expect_continue)
      : parser_(parser), io_(io), continue_pending_(expect_continue) {}

  std::expected<std::size_t, std::string> Read(std::span<char> buf) override;

  // True once the whole body has been read.
  bool Complete() const { return parser_.is_done(); }
  // Reads and drops the rest of the body, at most `limit` bytes. True when the body ended
  // within the limit. False at once when the client still waits for 100 Continue: it has
  // not sent the body.
  bool Drain(std::size_t limit);
  // The final answer goes out first: no 100 Continue any more.
  void CancelContinue() { continue_pending_ = false; }

 private:
  RequestParser& parser_;
  ConnIO& io_;
  bool continue_pending_;
  std::string error_;
};

}  // namespace http
