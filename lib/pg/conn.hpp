#pragma once
// One PostgreSQL connection, driven without blocking.
//
// Every call sends its statement, then waits on the server socket (and on the context's
// hang-up socket) until the reply is complete or the context ends, checking the context at
// least every 50 ms. When the context ends first, the server is asked to cancel the statement
// and what it still sends is read, both within a short grace (half a second): the statement
// the cancel stopped gives ctx.Err() (Is() ctx::ErrDeadlineExceeded or ctx::ErrCanceled), one
// that completed all the same gives its outcome. A server that does not acknowledge the cancel
// or finish its reply within the grace (for instance one that is stopped) is given up: the call
// gives the ctx.Err() error and the connection is unhealthy, so no call waits on a frozen
// server past its deadline by more than the grace.
//
// Text cannot hold a NUL byte in PostgreSQL, and libpq would cut it there: a statement or a
// parameter holding one is refused with ErrNulInText before anything is sent.
//
// Results come in binary format (see scan.hpp).
//
// Not thread-safe: a connection serves one caller at a time (the pool hands it out by Lease).
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/ctx/context.hpp"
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

  // A notice of NOTIFY on a channel this session LISTENs on.
  struct Notification {
    std::string channel;
    std::string payload;
  };
  // The notices received so far (also those that came in during earlier calls); when there are
  // none, waits for the server to send some until ctx ends, and then gives what came (possibly
  // nothing). A lost connection is an error, and leaves the connection unhealthy.
  std::expected<std::vector<Notification>, Error> WaitNotifications(const ctx::Context& ctx);
  // Sends every statement at once and reads their one-row outcomes in order: one round trip
  // for all of them. They run as one implicit transaction; a statement after a failing one
  // does not run and gives ErrSkipped. When ctx ends, the statements that had completed keep
  // their outcomes, the one cancelled gives the ctx.Err() error and those after it ErrSkipped.
  // A batch cut short otherwise (a broken socket, a cancel not completed within the grace)
  // gives every statement not yet read that error and leaves the connection unhealthy.
  // With Config::prepareBatches on a direct session, each text is prepared the first time it
  // runs here (at most kMaxPrepared texts; later ones run unnamed) and then only bound: the
  // outcomes are the same. A name the server turns out not to hold, or to hold already (a
  // pooler behind a unix socket, which CheckDirect cannot tell), ends preparing on this
  // connection and the batch runs once more unnamed; it failed before anything of it stayed.
  std::vector<Row> QueryRows(const ctx::Context& ctx, const std::vector<Statement>& stmts);
  static constexpr std::size_t kMaxPrepared = 256;

  // The server process serving this connection.
  int BackendPID() const;
  // The client's socket, for reading its addresses; never to be read or written.
  int Socket() const;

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
  bool sendPrepared(const std::string& name, const std::vector<Param>& params);
  std::vector<Row> runBatch(const ctx::Context& ctx, const std::vector<Statement>& stmts);
  std::expected<void, Error> readSync(const ctx::Context& ctx);
  std::expected<Result, Error> collect(const ctx::Context& ctx);
  // Asks the server to cancel, for the context that ended with `reason`; false when it did
  // not acknowledge within the grace.
  bool startCancel(const errors::Error& reason);
  // The context to wait under: ctx, or the grace once the server was asked to cancel.
  const ctx::Context& waitContext(const ctx::Context& ctx) const;
  Error clientError();

  // Set during one call once its context ended and the server acknowledged the cancel: what
  // is still due is read until `grace` ends, and the statement cancelled gives `reason`.
  struct Cancelled {
    ctx::Context grace;
    Error reason;
  };

  std::unique_ptr<pg_conn, ConnDeleter> conn_;
  std::optional<Cancelled> cancelled_;
  bool broken_ = false;
  // QueryRows' statements prepared on this session, by text; names are this connection's own
  // (a random prefix), so that no other client's statement can ever answer to one.
  bool prepare_ = false;
  std::unordered_map<std::string, std::string> prepared_;
  std::string namePrefix_;
  std::size_t named_ = 0;
  std::chrono::steady_clock::time_point created_;
  std::chrono::steady_clock::time_point last_used_;
};

}  // namespace pg
