#pragma once
// The ResponseWriter of one request on a connection: it holds the status and up to
// kBufferLimit bytes of body until it must send, so that a body complete when the handler
// returns gets a Content-Length, and a type is sniffed from the first bytes when the
// handler set none. Longer bodies go chunked (HTTP/1.1) or close-delimited (HTTP/1.0).
// Output the client is slow to take is kept by the connection (see ConnIO) rather than
// waited for, so that a finished answer never holds the worker; whether the connection is
// kept is decided when the head goes out, so that the answer never waits for a body.
// Not thread-safe: used by the handler's thread only.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "lib/http/detail/conn_body.hpp"
#include "lib/http/detail/conn_env.hpp"
#include "lib/http/detail/conn_io.hpp"
#include "lib/http/request.hpp"
#include "lib/http/response_writer.hpp"

namespace http::detail {

class ConnResponse final : public ResponseWriter {
 public:
  static constexpr std::size_t kBufferLimit = 8192;
  // What a handler leaves unread is read and dropped up to this much before reuse.
  static constexpr std::size_t kMaxDrain = 256 * 1024;

  // `keep_alive`: whether the request allows another one on the connection.
  ConnResponse(ConnIO& io, ConnBody& body, Request& req, bool keep_alive, const ConnEnv& env);
  ~ConnResponse() override;
  ConnResponse(const ConnResponse&) = delete;
  ConnResponse& operator=(const ConnResponse&) = delete;

  Headers& Header() override;
  void WriteHeader(int status) override;
  std::expected<std::size_t, errors::Error> Write(std::string_view data) override;

  // Completes the response after the handler returned (what the client has not taken yet
  // may still be pending on the connection). True when the connection may carry another
  // request once the rest of the body is drained (at most kMaxDrain bytes).
  bool Finish();

 private:
  void WriteInformational(int status);
  void Commit(bool handler_done);
  bool Flush(bool last);
  void Fail(errors::Error err);

  ConnIO& io_;
  ConnBody& body_;
  Request& req_;
  const ConnEnv& env_;
  bool keep_alive_;
  bool head_;
  std::chrono::steady_clock::time_point deadline_;  // for sending the whole answer

  Headers header_;  // the handler's until WriteHeader, then the ones that go out
  // What Header() gives after WriteHeader, made on first use: changes there are not sent.
  std::optional<Headers> late_;
  int status_ = 0;
  bool body_allowed_ = true;
  bool committed_ = false;
  bool chunked_ = false;
  bool close_ = false;
  bool reported_superfluous_ = false;
  std::int64_t declared_ = -1;  // Content-Length set by the handler, else -1
  std::uint64_t written_ = 0;   // body bytes the handler wrote
  std::string head_text_;       // status line and header fields not yet sent
  std::string buf_;             // body bytes not yet sent (for HEAD: only sniffing input)
  std::optional<errors::Error> error_;
};

}  // namespace http::detail
