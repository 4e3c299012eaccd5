/*
 * Drives a connection with blocking I/O: Run loops over ServeOne, which parses one head from io_,
 * builds the Request and calls the handler with a ConnBody and ConnResponse working on the same
 * parser and io_. The Next value that comes back decides whether Run goes on, closes at once or
 * lingers first. fd_ holds the descriptor until Close, while sock_ holds it as well only between
 * Park and Unpark. After kIdle the order is therefore Park, Unpark, then Run again.
 */
#include "lib/http/conn.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <exception>
#include <iterator>
#include <utility>

#include "lib/http/conn_body.hpp"
#include "lib/http/conn_response.hpp"
#include "lib/http/conn_target.hpp"
#include "lib/http/http_date.hpp"
#include "lib/http/responses.hpp"

namespace http {

namespace {

namespace beasthttp = boost::beast::http;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kMaxHeaderBytes = 1 << 20;
constexpr auto kLinger = std::chrono::milliseconds(500);

std::string FormatRemote(const boost::asio::ip::tcp::endpoint& ep) {
  // Port 0 marks the default endpoint that RemoteEndpoint gives on failure; the remote address is
  // then empty text.
  if (ep.port() == 0) return {};
  auto addr = ep.address();
  // An IPv4 peer seen through an IPv6 socket is turned back into plain IPv4, so it is printed
  // without brackets.
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
    addr = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, addr.to_v6());
  }
  if (addr.is_v6()) return fmt::format("[{}]:{}", addr.to_string(), ep.port());
  return fmt::format("{}:{}", addr.to_string(), ep.port());
}

boost::asio::ip::tcp::endpoint RemoteEndpoint(const boost::asio::ip::tcp::socket& sock) {
  boost::system::error_code ec;
  auto ep = sock.remote_endpoint(ec);
  return ec ? boost::asio::ip::tcp::endpoint() : ep;
}

boost::asio::ip::tcp Protocol(const boost::asio::ip::tcp::socket& sock) {
  boost::system::error_code ec;
  auto ep = sock.local_endpoint(ec);
  return ec ? boost::asio::ip::tcp::v4() : ep.protocol();
}

int Release(boost::asio::ip::tcp::socket& sock) {
  boost::system::error_code ec;
  int fd = sock.release(ec);
  return ec ? -1 : fd;
}

}  // namespace

Conn::Conn(boost::asio::ip::tcp::socket sock, const ConnEnv& env)
    : sock_(sock.get_executor()),
      protocol_(Protocol(sock)),
      fd_(-1),
      env_(env),
      io_(sock.native_handle(), kIdleGrace),
      remote_addr_(FormatRemote(RemoteEndpoint(sock))) {
  // Must come last: the initializers above still read the protocol, handle and peer address from
  // `sock`, which no longer has them once released.
  fd_ = Release(sock);
}

Conn::State Conn::Run() {
  auto start = Clock::now();
  // WaitIdle below needs blocking mode, which parking undoes; clearing the flag keeps this to one
  // call per parking.
  if (std::exchange(parked_, false)) io_.SetBlocking();
  for (;;) {
    Next next = ServeOne(start);
    if (next != Next::kKeepAlive || env_.closing.load(std::memory_order_relaxed)) {
      CloseNow(next);
      return State::kClosed;
    }
    // Bytes left over from the last read belong to a pipelined request, which is served without
    // waiting.
    if (io_.Buffered().empty()) {
      // Shutdown does not interrupt this wait; it is short.
      switch (io_.WaitIdle()) {
        case ConnIO::Fill::kData:
          break;
        case ConnIO::Fill::kTimeout:
          return State::kIdle;
        default:
          CloseNow(Next::kClose);
          return State::kClosed;
      }
    }
    // A later request's header timeout starts when its first bytes are in, so idle time does not
    // count against it.
    start = Clock::now();
  }
}

Conn::Next Conn::ServeOne(Clock::time_point start) {
  RequestParser parser;
  parser.header_limit(kMaxHeaderBytes);
  // Lifts the parser's built-in body limit, which would otherwise fail large uploads.
  parser.body_limit(boost::none);
  auto deadline = start + env_.read_header_timeout;
  for (;;) {
    if (auto in = io_.Buffered(); !in.empty()) {
      boost::system::error_code ec;
      std::size_t used = parser.put(boost::asio::buffer(in.data(), in.size()), ec);
      io_.Consume(used);
      // The parser stops at the end of the header here, so body bytes that came with it stay in
      // io_ for ConnBody.
      if (!ec && parser.is_header_done()) break;
      if (ec == beasthttp::error::header_limit) {
        return Reject(431, "431 Request Header Fields Too Large");
      }
      // need_more only means the header is still incomplete; the loop then reads on until the same
      // deadline.
      if (ec && ec != beasthttp::error::need_more) return Reject(400, "400 Bad Request");
    }
    // A connection that has not begun a request gives way to shutdown; one mid-header not.
    int stop_fd = io_.Buffered().empty() ? env_.stop_fd : -1;
    if (io_.Read(deadline, stop_fd) != ConnIO::Fill::kData) return Next::kClose;
  }

  auto& msg = parser.get();
  Request req;
  req.method = msg.method_string();
  req.target = msg.target();
  req.version = msg.version();
  std::size_t hosts = 0;
  req.headers.Reserve(static_cast<std::size_t>(std::distance(msg.begin(), msg.end())));
  for (const auto& f : msg) {
    req.headers.Add(f.name_string(), f.value());
    if (EqualFold(f.name_string(), "Host")) ++hosts;
  }
  // The version is major times ten plus minor, so 11 is HTTP/1.1 and the accepted range is 1.x.
  if (req.version < 10 || req.version >= 20) {
    return Reject(505, "505 HTTP Version Not Supported");
  }
  if (!ParseTarget(req)) return Reject(400, "400 Bad Request");
  if (hosts > 1) return Reject(400, "400 Bad Request: too many Host headers");
  if (hosts == 0 && req.version >= 11) {
    return Reject(400, "400 Bad Request: missing required Host header");
  }
  // A host that ParseTarget has set takes precedence over the header.
  if (req.host.empty()) req.host = req.headers.Get("Host");

  bool has_body = parser.chunked() || parser.content_length().value_or(0) > 0;
  bool expect_continue = false;
  if (std::string_view expect = req.headers.Get("Expect"); !expect.empty()) {
    if (!EqualFold(expect, "100-continue")) return Reject(417, "417 Expectation Failed");
    // An HTTP/1.0 client, or a request without a body, is never sent 100 Continue.
    expect_continue = req.version >= 11 && has_body;
  }

  req.remote_addr = remote_addr_;
  // Cancellable like every derived context, so the connection needs no node of its own.
  req.context = ctx::Context().WithHangupFd(fd_);
  ConnBody body(parser, io_, expect_continue);
  req.SetBody(&body);
  ConnResponse w(io_, body, req, parser.keep_alive(), env_);
  bool reuse = false;
  try {
    env_.handler(w, req);
    // Reached only when the handler returns normally; after an exception `reuse` stays false and
    // the connection closes.
    reuse = w.Finish();
  } catch (const AbortHandler&) {
  } catch (const std::exception& e) {
    env_.report(fmt::format("http: panic serving {}: {}", remote_addr_, e.what()));
  } catch (...) {
    env_.report(fmt::format("http: panic serving {}: unknown exception", remote_addr_));
  }
  req.context.Cancel();
  if (reuse) return Next::kKeepAlive;
  // With part of the body unread, closing at once could reset the connection and lose the answer,
  // hence the linger.
  return body.Complete() ? Next::kClose : Next::kLingerClose;
}

// Answers without running the handler. The write result is ignored because the connection ends
// either way, and the caller lingers since input may still be unread.
Conn::Next Conn::Reject(int status, std::string_view body) {
  std::string head = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
      "Date: {}\r\nContent-Length: {}\r\n\r\n",
      status, StatusText(status), FormatHTTPDate(std::chrono::system_clock::now()), body.size());
  (void)io_.Write({head, body});
  return Next::kLingerClose;
}

void Conn::CloseNow(Next how) {
  if (how == Next::kLingerClose) io_.LingerBeforeClose(kLinger);
  Close();
}

bool Conn::Park() {
  io_.Shrink();
  parked_ = true;
  boost::system::error_code ec;
  // From here sock_ and fd_ name the same descriptor, until Unpark releases it or Close closes it.
  sock_.assign(protocol_, fd_, ec);
  return !ec;
}

void Conn::Unpark() {
  // The returned descriptor can be dropped, as fd_ still holds the same number.
  if (sock_.is_open()) Release(sock_);
}

void Conn::Close() {
  // Just one branch may run, or the descriptor would be closed twice. Afterwards sock_ is not open
  // and fd_ is -1, so a second call does nothing.
  if (sock_.is_open()) {
    boost::system::error_code ec;
    sock_.close(ec);
  } else if (fd_ >= 0) {
    ::close(fd_);
  }
  fd_ = -1;
}

}  // namespace http
