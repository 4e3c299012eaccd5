#pragma once
// One accepted HTTP/1.1 connection. A worker thread runs it with blocking I/O: read a
// request header (bounded by the header timeout), run the handler, complete the answer,
// and go on with the next request, until the connection closes or stays idle for the
// grace period. Used by one thread at a time; the server hands it between workers and
// the I/O threads that watch idle connections.
//
// Only a parked connection is registered with the I/O threads' reactor: a registered
// socket wakes them on every request that arrives, even while a worker serves it.
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <string>

#include "lib/http/conn_env.hpp"
#include "lib/http/conn_io.hpp"

namespace http {

class Conn {
 public:
  enum class State { kIdle, kClosed };
  // An idle connection is handed back after this long without a new request.
  static constexpr std::chrono::milliseconds kIdleGrace{30};

  // `sock` must be in blocking mode. The connection takes its descriptor out of the reactor
  // until Park.
  Conn(boost::asio::ip::tcp::socket sock, const ConnEnv& env);
  ~Conn() { Close(); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Serves requests until the connection closes (kClosed, already closed) or goes idle
  // (kIdle: nothing buffered; the caller parks it and calls Run again once it is readable).
  // The header timeout of the first request counts from this call.
  State Run();

  // Closes the socket. Idempotent.
  void Close();
  // Frees per-request memory and registers the socket with the reactor, whose I/O threads
  // then watch it through Socket(). False when the reactor cannot take it.
  bool Park();
  // Takes the socket out of the reactor again, once its wait has completed (on the I/O
  // thread that ran the completion), before a worker runs the connection.
  void Unpark();

  boost::asio::ip::tcp::socket& Socket() { return sock_; }
  int Fd() const { return fd_; }

 private:
  enum class Next { kKeepAlive, kClose, kLingerClose };
  Next ServeOne(std::chrono::steady_clock::time_point start);
  Next Reject(int status, std::string_view body);
  void CloseNow(Next how);

  boost::asio::ip::tcp::socket sock_;  // open only while parked
  boost::asio::ip::tcp protocol_;
  int fd_;  // owned; -1 once closed
  const ConnEnv& env_;
  ConnIO io_;
  std::string remote_addr_;
  bool parked_ = false;
};

}  // namespace http
