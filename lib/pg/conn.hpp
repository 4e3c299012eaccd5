#pragma once
// One PostgreSQL connection, driven without blocking.
//
// Every call sends its statement, then waits on the server socket (and on the context's
// hang-up socket) until the reply is complete or the context ends, checking the context at
// least every 50 ms. When the context ends first, the statement is cancelled on the server,
// its reply is drained, and the call gives an Error whose message is ctx.Err() ("context
// deadline exceeded" or "context canceled"). Results come in binary format (see scan.hpp).
//
// Not thread-safe: a connection serves one caller at a time (the pool hands it out by Lease).
#include <chrono>
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include "lib/context/context.hpp"
#include "lib/pg/config.hpp"
#include "lib/pg/error.hpp"
#include "lib/pg/param.hpp"
#include "lib/pg/rows.hpp"
#include "lib/pg/statement.hpp"

struct pg_conn;

namespace pg {

class Conn {
 public:
  // Connects within ctx's deadline.
  static std::expected<std::unique_ptr<Conn>, Error> Connect(const ctx::Context& ctx,
                                                             const Config& cfg);
  struct ConnDeleter {
    void operator()(pg_conn* c) const;
  };
  class Key {
    friend class Conn;
    Key() = default;
  };
  // Only Connect can make the key.
  Conn(Key, std::unique_ptr<pg_conn, ConnDeleter> conn);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Runs `sql` as one simple query: a script of several statements runs as one implicit
  // transaction. Gives the first statement error.
  std::expected<void, Error> Exec(const ctx::Context& ctx, std::string_view sql);
  // Runs one statement with bound parameters.
  std::expected<void, Error> Exec(const ctx::Context& ctx, std::string_view sql,
                                  const std::vector<Param>& params);
  Row QueryRow(const ctx::Context& ctx, std::string_view sql, const std::vector<Param>& params);
  std::expected<Rows, Error> Query(const ctx::Context& ctx, std::string_view sql,
                                   const std::vector<Param>& params);
  std::expected<void, Error> Ping(const ctx::Context& ctx);
  // Sends every statement at once and reads their one-row outcomes in order: one round trip
  // for all of them. They run as one implicit transaction; a statement after a failing one
  // does not run and gives ErrSkipped. A batch cut short (by ctx or a broken socket) gives
  // every statement not yet read that error and leaves the connection unhealthy.
  std::vector<Row> QueryRows(const ctx::Context& ctx, const std::vector<Statement>& stmts);

  // The server process serving this connection.
  int BackendPID() const;

  // False once the connection failed (socket error, server gone, reply not drained) or was
  // left inside a transaction; such a connection must not be used again.
  bool Healthy() const;
  // Healthy, and the server has sent nothing unasked while the connection sat idle (a server
  // that ends a session first tells the client so).
  bool HealthyWhileIdle() const;

  std::chrono::steady_clock::time_point CreatedAt() const { return created_; }
  std::chrono::steady_clock::time_point LastUsed() const { return last_used_; }

 private:
  // Sends via `send` (which returns libpq's 1 on success), then collects every result.
  template <typename Send>
  std::expected<Result, Error> run(const ctx::Context& ctx, Send send);
  std::expected<Result, Error> runParams(const ctx::Context& ctx, std::string_view sql,
                                         const std::vector<Param>& params);
  std::expected<void, Error> flush(const ctx::Context& ctx);
  bool sendParams(const std::string& sql, const std::vector<Param>& params);
  std::expected<void, Error> readSync(const ctx::Context& ctx);
  std::expected<Result, Error> collect(const ctx::Context& ctx);
  void cancelAndDrain();
  Error clientError();

  std::unique_ptr<pg_conn, ConnDeleter> conn_;
  bool broken_ = false;
  std::chrono::steady_clock::time_point created_;
  std::chrono::steady_clock::time_point last_used_;
};

}  // namespace pg
