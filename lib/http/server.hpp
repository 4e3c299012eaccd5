#pragma once
// The HTTP/1.1 server: accepts connections on one address and runs the handler for every
// request. Handlers are plain synchronous functions, run concurrently: on worker threads
// (one per request being served, at most kMaxWorkers, retiring after a second idle), or,
// when `execution` declares them inline, on the I/O thread that read the request. Waiting
// on clients happens without a thread, in the reactor of one I/O thread per CPU the
// process may run on: for a request to begin (idle keep-alive connections), for the rest of
// its head, for the body of a POST, PUT or PATCH (up to 64 KiB + 1 byte, the most a handler
// behind the body limit can read), and for a client to take a finished answer; so slow or
// stalled clients cost only their own sockets and buffers. A worker waits on a client only
// while its handler reads a larger body or streams a longer answer. Every wait on a client
// is bounded by the timeouts below.
//
// Open connections are capped below the descriptor limit: beyond the cap, accepting one
// closes the connection that has waited longest for a request.
//
// No input ends the process: a request the server cannot take is answered 400, 408, 417,
// 431, 501 or 505 and its connection closed, and a fault closes only its connection.
//
// Thread-safe: Drain, Shutdown and Port may be called from any thread while Serve runs.
// Serve must have returned before the Server is destroyed. Requests that still run then
// (after a Shutdown that ran out of time) keep the server's state until the process ends.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/ctx/context.hpp"
#include "lib/errors/error.hpp"
#include "lib/http/execution.hpp"
#include "lib/http/handler.hpp"

namespace http {

// What ListenAndServe gives once Shutdown has begun. Callers test `err.Is(kErrServerClosed)`.
inline const errors::Error kErrServerClosed = errors::Error::Sentinel("http: Server closed");

// The I/O threads' polling before they sleep, unless ServerOptions::pollBeforeSleep says.
inline constexpr std::chrono::microseconds kPollBeforeSleep{100};

struct ServerOptions {
  std::string addr;  // "host:port", ":port" (all interfaces), "[::1]:port"
  Handler handler;
  // Where a request's handler runs, asked once its head is read (Router::ExecutionOf);
  // unset: every handler on a worker.
  std::function<Execution(const Request&)> execution = {};
  // How long a request's header may take, from its first byte (the first request's from
  // when the connection was accepted); the connection closes when it runs out.
  std::chrono::milliseconds read_header_timeout{5000};
  // How long the body may go without a byte arriving, and take in all. A body that runs out
  // before its handler ran is answered 408; one the handler reads fails with an error.
  std::chrono::milliseconds read_idle_timeout{30000};
  std::chrono::milliseconds read_body_timeout{120000};
  // How long an answer may wait for the client to take any of it, and take in all (generous
  // for slow mobile links); the connection closes when one runs out.
  std::chrono::milliseconds write_idle_timeout{30000};
  std::chrono::milliseconds write_timeout{300000};
  // How long a connection may wait for its next request (as nginx's keepalive_timeout).
  std::chrono::milliseconds keepAliveTimeout{75000};
  // The most a handler reads of any request body, when the chain in front of every route
  // caps it (a body-limit layer); 0: unknown. A body declared longer is then neither invited
  // (no 100 Continue) nor awaited: its handler runs at once with a body whose first read
  // fails with kErrBodyTooLarge, as the limit would fail it, and the connection closes.
  std::size_t maxBodyBytes = 0;
  // What the connections' buffers may hold in all (input not yet read by a handler, answers
  // not yet taken by their clients); beyond, the connections that have waited longest on
  // their clients in the middle of a request are closed. 0: 64 MiB.
  std::size_t maxBufferedBytes = 0;
  // Open connections at most; 0: seven eighths of the descriptor limit (RLIMIT_NOFILE), the
  // rest left to the database, files and the log.
  std::size_t maxConnections = 0;
  // The server's own notices, one message each (standard error when unset).
  std::function<void(std::string_view)> error_log = {};
  // A listening TCP socket to serve in place of binding addr (one passed by systemd's socket
  // activation); the server owns it from then on. -1: bind addr.
  int listenFd = -1;
  // Binds with SO_REUSEPORT, so that a new process can listen on the same address before
  // this one lets go (the kernel then spreads new connections over both).
  bool reusePort = false;
  // How long an I/O thread that has run out of events keeps looking for more before it
  // sleeps in the kernel (detail/io_loop.hpp says why); zero sleeps at once, which leaves
  // the CPU to whatever else runs on it (a PostgreSQL on the same cores) sooner.
  std::chrono::microseconds pollBeforeSleep = kPollBeforeSleep;
};

class Server {
 public:
  explicit Server(ServerOptions opts);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds addr, or takes listenFd; the error reads "listen tcp 8080: address 8080: missing
  // port in address", "listen tcp :80: bind: ...". Gives kErrServerClosed after Shutdown.
  std::expected<void, errors::Error> Listen();
  // Serves until Shutdown (listening first if Listen was not called); gives
  // kErrServerClosed after Shutdown, else the error of Listen.
  errors::Error Serve();
  errors::Error ListenAndServe() { return Serve(); }
  // Answers from now on close their connections, while new connections are still accepted
  // and served: the drain before a shutdown, in which a proxy's kept connections to this
  // server end one by one, each after an answer, and never while a request is on its way.
  void Drain();
  // Stops accepting (connections already waiting in the listen queue are still taken and
  // served), waits for active requests (also those whose head or body is still
  // arriving) and for idle connections, which may bring one more request within a second
  // and then close, until ctx is done; gives ctx's Err() (ctx::ErrDeadlineExceeded) if
  // requests were still running, and then lets ListenAndServe return at once. Connections
  // that finish a request after this began close.
  std::expected<void, errors::Error> Shutdown(const ctx::Context& ctx);
  // The bound port once listening (for tests that listen on port 0), else 0.
  unsigned short Port() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace http
