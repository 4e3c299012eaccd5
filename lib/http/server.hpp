#pragma once
// The HTTP/1.1 server: accepts connections on one address and runs the handler for every
// request. Idle keep-alive connections wait without a thread; a busy connection is served
// by a worker thread with blocking I/O, so handlers are plain synchronous functions and
// run concurrently (one per busy connection).
//
// Thread-safe: Shutdown and Port may be called from any thread while ListenAndServe runs.
// ListenAndServe must have returned before the Server is destroyed. Requests that still run
// then (after a Shutdown that ran out of time) keep the server's state until the process
// ends.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/context/context.hpp"
#include "lib/http/handler.hpp"

namespace http {

inline constexpr std::string_view kErrServerClosed = "http: Server closed";

struct ServerOptions {
  std::string addr;  // "host:port", ":port" (all interfaces), "[::1]:port"
  Handler handler;
  // How long a request's header may take, from its first byte (or from when the
  // connection was taken up). No other timeout applies.
  std::chrono::milliseconds read_header_timeout{5000};
  // The server's own notices, one message each (standard error when unset).
  std::function<void(std::string_view)> error_log;
};

class Server {
 public:
  explicit Server(ServerOptions opts);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and serves until Shutdown; gives kErrServerClosed after Shutdown, else the error
  // ("listen tcp 8080: address 8080: missing port in address", "listen tcp :80: bind: ...").
  std::string ListenAndServe();
  // Stops accepting, closes idle connections at once, waits for active requests until ctx
  // is done; gives ctx's Err() text ("context deadline exceeded") if requests were still
  // running. Connections that finish a request after this began close.
  std::expected<void, std::string> Shutdown(const ctx::Context& ctx);
  // The bound port once listening (for tests that listen on port 0), else 0.
  unsigned short Port() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace http
