#pragma once
// A bounded set of PostgreSQL connections shared by all request threads.
//
// Thread-safe. Connections are made on demand up to Config::max_conns. Acquire() hands out an
// idle connection, or makes one, or waits until one comes back or ctx is done. A connection
// that broke (socket error, server gone, a reply that could not be drained) is dropped when
// it comes back and replaced on a later Acquire; so is an idle one past its lifetime or idle
// time, or one the server has spoken on while idle (for instance to end the session). Close()
// refuses new leases and waits until every leased connection has come back.
//
// The call helpers (Exec, QueryRow, Query, Ping, QueryRows) acquire a connection, run one call on
// it and give it back before returning; results never hold a connection. Inside a Pin they use the
// pin's connection instead.
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "lib/ctx/context.hpp"
#include "lib/pg/config.hpp"
#include "lib/pg/conn.hpp"
#include "lib/pg/error.hpp"
#include "lib/pg/param.hpp"
#include "lib/pg/rows.hpp"
#include "lib/pg/statement.hpp"

namespace pg {

class Pool;

// A leased connection; it goes back to its pool when the Lease is destroyed. Move-only.
class Lease {
 public:
  Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Conn> conn);
  Lease(Lease&&) noexcept = default;
  Lease& operator=(Lease&&) noexcept;
  ~Lease();

  Conn& operator*() const { return *conn_; }
  Conn* operator->() const { return conn_.get(); }

 private:
  void release();
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Conn> conn_;
};

// While a Pin lives, the pool's call helpers on the pin's thread run on one connection,
// leased at the first call and given back when the pin ends. A request that runs several
// statements in a row then waits for a connection once rather than once per statement, and
// no other thread has to wake up to take the connection over between them. A pinned
// connection that broke, or that the server spoke on between calls, is given back and
// replaced at the next call. Acquire() ignores pins: inside one it leases a second
// connection. Pins nest; the inner one wins for its pool. Not movable: it belongs to the
// scope that made it.
class Pin {
 public:
  explicit Pin(Pool& pool);
  Pin(const Pin&) = delete;
  Pin& operator=(const Pin&) = delete;
  ~Pin();

 private:
  friend class Pool;
  static thread_local Pin* innermost_;
  Pool& pool_;
  Pin* outer_;
  std::optional<Lease> lease_;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  struct Stats {
    int total;  // idle, leased and being connected
    int idle;
    int waiting;          // Acquire calls waiting for a connection now
    std::uint64_t waits;  // Acquire calls that had to wait, since the pool opened
  };

  // Opens the pool and makes cfg.min_conns connections within ctx.
  static std::expected<std::shared_ptr<Pool>, Error> Open(const ctx::Context& ctx, Config cfg);
  // ParseConfig(conninfo) with the default limits, then Open.
  static std::expected<std::shared_ptr<Pool>, Error> Open(const ctx::Context& ctx,
                                                          std::string_view conninfo);

  std::expected<Lease, Error> Acquire(const ctx::Context& ctx);

  std::expected<void, Error> Exec(const ctx::Context& ctx, std::string_view sql);
  std::expected<void, Error> Exec(const ctx::Context& ctx, std::string_view sql,
                                  const std::vector<Param>& params);
  Row QueryRow(const ctx::Context& ctx, std::string_view sql,
               const std::vector<Param>& params = {});
  std::expected<Rows, Error> Query(const ctx::Context& ctx, std::string_view sql,
                                   const std::vector<Param>& params = {});
  std::expected<void, Error> Ping(const ctx::Context& ctx);
  // Conn::QueryRows on one connection.
  std::vector<Row> QueryRows(const ctx::Context& ctx, const std::vector<Statement>& stmts);

  // Refuses new leases, closes idle connections and waits for leased ones. Idempotent.
  void Close();

  Stats Stat() const;

  class Key {
    friend class Pool;
    Key() = default;
  };
  // Only Open can make the key.
  Pool(Key, Config cfg);

 private:
  friend class Lease;
  void release(std::unique_ptr<Conn> conn);
  // The connection one call runs on: this thread's pinned one, or one leased for the call.
  struct CallConn {
    Conn* conn;
    std::optional<Lease> lease;
  };
  std::expected<CallConn, Error> connForCall(const ctx::Context& ctx);

  const Config cfg_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Conn>> idle_;  // most recently used last
  int total_ = 0;
  int waiting_ = 0;  // Acquire calls blocked on cv_
  std::uint64_t waits_ = 0;
  int woken_ = 0;  // wake-ups sent to them for idle connections and not yet taken up
  bool closed_ = false;
};

}  // namespace pg
