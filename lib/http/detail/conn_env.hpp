#pragma once
// What every connection of one server shares: the handler, the limits, the notice sink,
// the shutdown signal, and the server's side of the hand-offs between the reactor and the
// workers. Owned by the server; outlives its connections. Read-only while serving, apart
// from `closing`.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "lib/http/detail/conn_io.hpp"
#include "lib/http/execution.hpp"
#include "lib/http/handler.hpp"

namespace http::detail {

class Conn;

// How long a client may take; every wait on it is bounded by one of these.
struct ConnTimeouts {
  // A request head, from its first byte.
  std::chrono::milliseconds read_header{5000};
  // A request body: without receiving anything, and in all.
  std::chrono::milliseconds read_idle{30000};
  std::chrono::milliseconds read_body{120000};
  // An answer: without the client taking anything, and in all.
  std::chrono::milliseconds write_idle{30000};
  std::chrono::milliseconds write_answer{300000};
  // The wait for the next request on a kept-alive connection.
  std::chrono::milliseconds keepAlive{75000};
};

// The server's bookkeeping of its connections; called from any thread.
class ConnTracker {
 public:
  virtual ~ConnTracker() = default;
  // The connection waits for a request that has not begun. False once shutdown has ended
  // the waits of idle connections: the connection then closes.
  virtual bool Idle(Conn* c) = 0;
  // The connection is in the middle of a request (shutdown waits for it).
  virtual void Busy(Conn* c) = 0;
  // The connection is closing; its descriptor is still open.
  virtual void Gone(Conn* c) = 0;
  // Runs c->Serve() on a worker thread.
  virtual void RunOnWorker(std::shared_ptr<Conn> c) = 0;
  // True while requests wait for a worker: a worker then takes the next one at once
  // rather than wait on its connection.
  virtual bool WorkersWanted() const = 0;
  // The connections' buffers hold more than the budget: sheds the connection that has been in
  // the middle of a request longest while waiting for its client.
  virtual void ShedForMemory() = 0;
};

struct ConnEnv {
  Handler handler;
  // Where a request's handler runs, once its head is read; unset: on a worker.
  std::function<Execution(const Request&)> execution;
  ConnTimeouts timeouts;
  // What a handler reads of a body at most; 0: unknown (ServerOptions::maxBodyBytes).
  std::uint64_t maxBodyBytes = 0;
  // The server's own notices, one message each; called from any worker thread.
  std::function<void(std::string_view)> report;
  // The bytes the connections' buffers hold (input, output not yet sent, bodies read ahead),
  // of which `shedding` belong to connections shed and not yet closed; beyond maxHeld, the
  // connection waiting longest on its client is shed.
  HeldBytes held;
  std::atomic<std::int64_t> shedding{0};
  std::int64_t maxHeld = std::int64_t{64} << 20;
  // Set once shutdown begins: answers then close their connections.
  std::atomic<bool> closing{false};
  // Set by a drain before the shutdown: answers close their connections, accepting goes on.
  std::atomic<bool> draining{false};
  ConnTracker* tracker = nullptr;
};

}  // namespace http::detail
