/*
 * Drives one libpq connection without blocking, so that each wait on the server is bounded by the
 * caller's context. A single statement goes through run, which sends it, flushes the output and
 * collects the results; runBatch takes the same steps in pipeline mode for many statements and
 * ends with readSync. When the context ends during a reply, startCancel sets cancelled_, and from
 * then on the waits use its short grace. broken_ is set when the reply stream can no longer be
 * trusted to be in step and is never cleared, so later statements are refused and Healthy is
 * false.
 */
#include "lib/pg/conn.hpp"

#include <libpq-fe.h>
#include <poll.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "lib/pg/cancel.hpp"
#include "lib/pg/listener.hpp"
#include "lib/pg/wait.hpp"

namespace pg {

namespace {

// How long the server may take, once the caller's context ended, to acknowledge the cancel
// and finish its reply before the connection is given up. It is what a call may outlive its
// deadline by.
constexpr auto kCancelGrace = std::chrono::milliseconds(500);

// SQLSTATE query_canceled: what a statement stopped by a cancel request reports.
constexpr std::string_view kQueryCanceled = "57014";
// invalid_sql_statement_name and duplicate_prepared_statement: a prepared name the session
// lacks, or holds already.
constexpr std::string_view kNoSuchPrepared = "26000";
constexpr std::string_view kPreparedTwice = "42P05";

bool HoldsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool HoldsNul(std::string_view sql, const std::vector<Param>& params) {
  if (HoldsNul(sql)) return true;
  for (const Param& p : params) {
    // A parameter without text is an SQL NULL and has nothing to search.
    if (p.Text() && HoldsNul(*p.Text())) return true;
  }
  return false;
}

// libpq ends its messages with a newline, which would break up a log line; a null text gives an
// empty string.
std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// A result that libpq made itself may lack the server's fields: the whole message then stands in
// and the SQLSTATE stays empty. runBatch relies on that to tell a statement's own failure from a
// lost connection.
Error ServerError(const PGresult* res) {
  const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
  const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
  return Error(primary ? std::string(primary) : Trimmed(PQresultErrorMessage(res)),
               state ? state : "");
}

// COPY and pipeline statuses count as errors here, so collect must deal with those it treats apart
// before asking.
bool IsError(const PGresult* res) {
  switch (PQresultStatus(res)) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK:
    case PGRES_EMPTY_QUERY:
      return false;
    default:
      return true;
  }
}

}  // namespace

void Conn::ConnDeleter::operator()(pg_conn* c) const { PQfinish(c); }

// last_used_ copies created_, so created_ must stay declared before it in the class.
Conn::Conn(Key, std::unique_ptr<pg_conn, ConnDeleter> conn)
    : conn_(std::move(conn)), created_(std::chrono::steady_clock::now()), last_used_(created_) {}

Conn::~Conn() = default;

std::expected<std::unique_ptr<Conn>, Error> Conn::Connect(const ctx::Context& ctx,
                                                          const Config& cfg) {
  if (auto ended = ContextEnded(ctx)) return std::unexpected(Error(*ended));
  // These arrays only point into cfg.options, and libpq finds their end by the null entries added
  // below.
  std::vector<const char*> keys, values;
  for (const auto& [k, v] : cfg.options) {
    keys.push_back(k.c_str());
    values.push_back(v.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  std::unique_ptr<pg_conn, ConnDeleter> conn(PQconnectStartParams(keys.data(), values.data(), 0));
  if (!conn) return std::unexpected(Error("pg: out of memory"));

  // libpq asks that the first wait be for writing, as if PQconnectPoll had just said so. The
  // socket is asked for anew in each round, since libpq may move to another one, for example when
  // it tries the next host.
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (PQstatus(conn.get()) != CONNECTION_BAD && state != PGRES_POLLING_OK &&
         state != PGRES_POLLING_FAILED) {
    const short events = state == PGRES_POLLING_READING ? POLLIN : POLLOUT;
    WaitOutcome w = WaitSocket(ctx, PQsocket(conn.get()), events);
    if (w.wake != Wake::kReady) return std::unexpected(Error(*w.reason));
    state = PQconnectPoll(conn.get());
  }
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    return std::unexpected(Error(Trimmed(PQerrorMessage(conn.get()))));
  }
  // From here on a send may leave part of its bytes in libpq's buffer, which is why flush must
  // follow before a reply is awaited.
  if (PQsetnonblocking(conn.get(), 1) != 0) {
    return std::unexpected(Error(Trimmed(PQerrorMessage(conn.get()))));
  }
  // Notices (such as "table does not exist, skipping") are not errors; nothing below the
  // handlers writes to the process's output.
  PQsetNoticeProcessor(
      conn.get(), [](void*, const char*) {}, nullptr);
  auto made = std::make_unique<Conn>(Key{}, std::move(conn));
  for (const auto& [name, value] : cfg.settings) {
    // The false makes the setting last for the session, not just the transaction. A setting that
    // fails drops the new connection, so none is handed out half set up.
    auto set = made->Exec(ctx, "SELECT pg_catalog.set_config($1, $2, false)", {name, value});
    if (!set) return std::unexpected(set.error());
  }
  if (cfg.prepareBatches) {
    auto direct = CheckDirect(ctx, *made);
    // A session that is not direct is still usable and only goes without preparing; any other
    // error fails the connect.
    if (!direct && !direct.error().Is(ErrNotDirect)) return std::unexpected(direct.error());
    made->prepare_ = direct.has_value();
    std::random_device random;
    // Each call to random_device gives 32 bits, so two make the token. Halves 1 and 2 give the
    // prefix "uzo_0000000100000002_", to which runBatch adds a running number.
    const std::uint64_t token = (std::uint64_t{random()} << 32) | random();
    made->namePrefix_ = fmt::format("uzo_{:016x}_", token);
  }
  return made;
}

// Marks the connection broken only when libpq itself holds it to be bad; a send that libpq merely
// refused leaves it usable.
Error Conn::clientError() {
  if (PQstatus(conn_.get()) == CONNECTION_BAD) broken_ = true;
  return Error(Trimmed(PQerrorMessage(conn_.get())));
}

std::expected<void, Error> Conn::flush(const ctx::Context& ctx) {
  for (;;) {
    const int f = PQflush(conn_.get());
    if (f == 0) return {};
    if (f < 0) {
      broken_ = true;
      return std::unexpected(clientError());
    }
    // Waits for input as well as room to write: a server blocked on sending its replies stops
    // reading, and only taking them in lets both sides go on.
    WaitOutcome w = WaitSocket(waitContext(ctx), PQsocket(conn_.get()), POLLIN | POLLOUT);
    if (w.wake != Wake::kReady) {
      // Half a message is on the wire; the connection cannot be brought back in step.
      broken_ = true;
      return std::unexpected(Error(*w.reason));
    }
    if (!PQconsumeInput(conn_.get())) return std::unexpected(clientError());
  }
}

const ctx::Context& Conn::waitContext(const ctx::Context& ctx) const {
  // The reference points into cancelled_ once that is set, so it must not be kept past the call
  // that set it.
  return cancelled_ ? cancelled_->grace : ctx;
}

bool Conn::startCancel(const errors::Error& reason) {
  // One end time covers both the acknowledgement and the rest of the reply: if the first takes 200
  // ms, 300 ms are left for the second.
  const auto until = std::chrono::steady_clock::now() + kCancelGrace;
  if (!Cancel(conn_.get(), until)) return false;
  cancelled_ = Cancelled{ctx::Context().WithDeadline(until), Error(reason)};
  return true;
}

// Reads results until libpq gives null, which ends one command; the next cannot be sent, or in a
// pipeline read, before that. The first error wins over any result; otherwise the last result is
// returned, so a script gives that of its final statement.
std::expected<Result, Error> Conn::collect(const ctx::Context& ctx) {
  Result last;
  std::optional<Error> first_error;
  bool lost = false;
  for (;;) {
    while (!lost && PQisBusy(conn_.get())) {
      WaitOutcome w = WaitSocket(waitContext(ctx), PQsocket(conn_.get()), POLLIN);
      if (w.wake == Wake::kContextDone) {
        // The first end of the context starts the cancel and the loop goes on under the grace. A
        // second one finds cancelled_ set and gives up, reporting the caller's reason rather than
        // the grace's.
        if (!cancelled_ && startCancel(*w.reason)) continue;
        // No cancel, or the grace is over: the reply may never come.
        broken_ = true;
        return std::unexpected(cancelled_ ? cancelled_->reason : Error(*w.reason));
      }
      if (w.wake == Wake::kFailed) {
        broken_ = true;
        return std::unexpected(Error(*w.reason));
      }
      lost = !PQconsumeInput(conn_.get());
    }
    // A server that ends the session sends its error first: the results read before the
    // socket failed are still taken, so the caller sees the server's message and SQLSTATE.
    if (lost && PQisBusy(conn_.get())) {
      if (!first_error) first_error = clientError();
      break;
    }
    Result res(PQgetResult(conn_.get()));
    if (!res) break;
    const ExecStatusType status = PQresultStatus(res.get());
    // Leaving COPY mode would need the data exchanged first, so the connection is given up
    // instead.
    if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
      broken_ = true;
      return std::unexpected(Error("pg: COPY is not supported"));
    }
    if (status == PGRES_PIPELINE_ABORTED) {
      if (!first_error) first_error = ErrSkipped;
    } else if (IsError(res.get())) {
      if (!first_error) first_error = ServerError(res.get());
      // Stopped by our cancel: the cause is the caller's context, not the statement.
      if (cancelled_ && first_error->SQLState() == kQueryCanceled) first_error = cancelled_->reason;
    } else {
      last = std::move(res);
    }
  }
  if (PQstatus(conn_.get()) == CONNECTION_BAD) broken_ = true;
  if (first_error) return std::unexpected(*std::move(first_error));
  return last;
}

template <typename Send>
std::expected<Result, Error> Conn::run(const ctx::Context& ctx, Send send) {
  last_used_ = std::chrono::steady_clock::now();
  // A grace left from an earlier call would otherwise replace this call's context in waitContext,
  // and it has most likely run out.
  cancelled_.reset();
  if (auto ended = ContextEnded(ctx)) return std::unexpected(Error(*ended));
  if (broken_) return std::unexpected(Error("pg: connection is broken"));
  if (!send()) return std::unexpected(clientError());
  if (auto f = flush(ctx); !f) return std::unexpected(f.error());
  auto res = collect(ctx);
  last_used_ = std::chrono::steady_clock::now();
  return res;
}

bool Conn::sendParams(const std::string& sql, const std::vector<Param>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const Param& p : params) values.push_back(p.Text() ? p.Text()->c_str() : nullptr);
  // Null types let the server infer them, null formats send every value as text, and the final 1
  // asks for binary results. A null value pointer is an SQL NULL.
  return PQsendQueryParams(conn_.get(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                           values.data(), nullptr, nullptr, 1) == 1;
}

bool Conn::sendPrepared(const std::string& name, const std::vector<Param>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const Param& p : params) values.push_back(p.Text() ? p.Text()->c_str() : nullptr);
  return PQsendQueryPrepared(conn_.get(), name.c_str(), static_cast<int>(values.size()),
                             values.data(), nullptr, nullptr, 1) == 1;
}

std::expected<Result, Error> Conn::runParams(const ctx::Context& ctx, std::string_view sql,
                                             const std::vector<Param>& params) {
  if (HoldsNul(sql, params)) return std::unexpected(ErrNulInText);
  // libpq needs a terminated string, which a string_view does not promise.
  const std::string text(sql);
  return run(ctx, [&] { return sendParams(text, params); });
}

std::expected<void, Error> Conn::readSync(const ctx::Context& ctx) {
  while (PQisBusy(conn_.get())) {
    WaitOutcome w = WaitSocket(waitContext(ctx), PQsocket(conn_.get()), POLLIN);
    if (w.wake == Wake::kContextDone && !cancelled_ && startCancel(*w.reason)) continue;
    if (w.wake != Wake::kReady) {
      return std::unexpected(cancelled_ ? cancelled_->reason : Error(*w.reason));
    }
    if (!PQconsumeInput(conn_.get())) return std::unexpected(clientError());
  }
  Result res(PQgetResult(conn_.get()));
  // The sync result must come right after the last statement's null; anything else means that
  // replies and statements no longer match up.
  if (!res || PQresultStatus(res.get()) != PGRES_PIPELINE_SYNC) {
    return std::unexpected(Error("pg: batch reply out of step"));
  }
  if (!PQexitPipelineMode(conn_.get())) return std::unexpected(clientError());
  return {};
}

std::vector<Row> Conn::QueryRows(const ctx::Context& ctx, const std::vector<Statement>& stmts) {
  if (!prepare_) return runBatch(ctx, stmts);
  std::vector<Row> rows = runBatch(ctx, stmts);
  const bool outOfStep = std::ranges::any_of(rows, [](const Row& r) {
    auto ran = r.Ran();
    return !ran &&
           (ran.error().SQLState() == kNoSuchPrepared || ran.error().SQLState() == kPreparedTwice);
  });
  // A broken connection cannot run the batch again, so its rows are returned as they are.
  if (!outOfStep || broken_) return rows;
  // Only Connect turns preparing on, so this holds for the rest of the connection's life and the
  // second run cannot meet the same errors through a name.
  prepare_ = false;
  prepared_.clear();
  return runBatch(ctx, stmts);
}

std::vector<Row> Conn::runBatch(const ctx::Context& ctx, const std::vector<Statement>& stmts) {
  std::vector<Row> rows;
  rows.reserve(stmts.size());
  // rows grows by one per statement in order, so its size is the index of the first one not yet
  // read. If the third of five fails here, the last three get the error.
  auto failRest = [&](const Error& err) {
    broken_ = true;
    while (rows.size() < stmts.size()) rows.emplace_back(err);
    return std::move(rows);
  };
  last_used_ = std::chrono::steady_clock::now();
  cancelled_.reset();
  // Nothing has been sent at this point, so unlike failRest this leaves the connection usable.
  auto refuseAll = [&](const Error& err) {
    while (rows.size() < stmts.size()) rows.emplace_back(err);
    return std::move(rows);
  };
  if (auto ended = ContextEnded(ctx)) return refuseAll(Error(*ended));
  for (const Statement& s : stmts) {
    if (HoldsNul(s.sql, s.params)) return refuseAll(ErrNulInText);
  }
  if (broken_) return failRest(Error("pg: connection is broken"));
  // Each statement's name on the session; empty runs it unnamed. `fresh` ones are prepared in
  // this batch, and count as held once the server has said so.
  std::vector<std::string> names(stmts.size());
  std::vector<bool> fresh(stmts.size(), false);
  std::size_t held = prepared_.size();
  for (std::size_t i = 0; prepare_ && i < stmts.size(); ++i) {
    if (auto it = prepared_.find(stmts[i].sql); it != prepared_.end()) {
      // A text repeated within the batch gets a name only at its first place, since that name is
      // not in prepared_ yet; the repeats run unnamed. With 255 texts held, one more new text is
      // named and the next is not.
      names[i] = it->second;
    } else if (held++ < kMaxPrepared &&
               std::none_of(stmts.begin(), stmts.begin() + static_cast<std::ptrdiff_t>(i),
                            [&](const Statement& o) { return o.sql == stmts[i].sql; })) {
      // Never a name used before: a Parse cut short may have made one the server holds.
      names[i] = namePrefix_ + std::to_string(named_++);
      fresh[i] = true;
    }
  }
  if (!PQenterPipelineMode(conn_.get())) return failRest(clientError());
  // The order of sending fixes the order of reading below: a fresh statement has two replies, its
  // prepare and then its run, and the others have one.
  for (std::size_t i = 0; i < stmts.size(); ++i) {
    const Statement& s = stmts[i];
    bool sent = false;
    if (names[i].empty()) {
      sent = sendParams(s.sql, s.params);
    } else {
      sent = (!fresh[i] || PQsendPrepare(conn_.get(), names[i].c_str(), s.sql.c_str(),
                                         static_cast<int>(s.params.size()), nullptr) == 1) &&
             sendPrepared(names[i], s.params);
    }
    // The connection is now in pipeline mode with part of a batch queued, so it cannot be used
    // again.
    if (!sent) return failRest(clientError());
  }
  if (!PQpipelineSync(conn_.get())) return failRest(clientError());
  if (auto f = flush(ctx); !f) return failRest(f.error());
  for (std::size_t i = 0; i < stmts.size(); ++i) {
    std::optional<Error> unprepared;  // the statement's Parse failed: its cause
    if (fresh[i]) {
      auto made = collect(ctx);
      if (made) {
        // Recorded only after the server's success, so that a later batch never binds a name whose
        // prepare failed.
        prepared_.emplace(stmts[i].sql, names[i]);
      } else {
        // After our cancel the error holds the context's reason in place of the server's 57014, so
        // cancelled_ is asked as well as the SQLSTATE.
        const bool own =
            cancelled_ || !made.error().SQLState().empty() || made.error().Is(ErrSkipped);
        if (broken_ || !own) return failRest(made.error());
        unprepared = made.error();
      }
    }
    auto res = collect(ctx);
    // When the prepare fails, the server skips the run, which alone would give ErrSkipped. A
    // syntax error thus reaches the row as 42601, the prepare's own error.
    if (unprepared && (res || res.error().Is(ErrSkipped))) res = std::unexpected(*unprepared);
    if (res) {
      rows.emplace_back(*std::move(res));
      continue;
    }
    // A statement's own failure, or the one our cancel stopped, leaves the batch in step;
    // anything else cuts it short.
    const bool own = cancelled_ || !res.error().SQLState().empty() || res.error().Is(ErrSkipped);
    if (broken_ || !own) return failRest(res.error());
    rows.emplace_back(res.error());
  }
  // Every row is filled by now, so a failure here changes no outcome and only marks the connection
  // broken.
  if (auto synced = readSync(ctx); !synced) return failRest(synced.error());
  last_used_ = std::chrono::steady_clock::now();
  return rows;
}

std::expected<void, Error> Conn::Exec(const ctx::Context& ctx, std::string_view sql) {
  if (HoldsNul(sql)) return std::unexpected(ErrNulInText);
  const std::string text(sql);
  auto res = run(ctx, [&] { return PQsendQuery(conn_.get(), text.c_str()); });
  if (!res) return std::unexpected(res.error());
  return {};
}

std::expected<void, Error> Conn::Exec(const ctx::Context& ctx, std::string_view sql,
                                      const std::vector<Param>& params) {
  auto res = runParams(ctx, sql, params);
  if (!res) return std::unexpected(res.error());
  return {};
}

Row Conn::QueryRow(const ctx::Context& ctx, std::string_view sql,
                   const std::vector<Param>& params) {
  auto res = runParams(ctx, sql, params);
  // The error travels inside the Row, so callers meet it when they read the row, as with a batch.
  if (!res) return Row(res.error());
  return Row(*std::move(res));
}

std::expected<Rows, Error> Conn::Query(const ctx::Context& ctx, std::string_view sql,
                                       const std::vector<Param>& params) {
  auto res = runParams(ctx, sql, params);
  if (!res) return std::unexpected(res.error());
  return Rows(*std::move(res));
}

// A lone comment is an empty query to the server: it makes a full round trip, and IsError counts
// PGRES_EMPTY_QUERY as success.
std::expected<void, Error> Conn::Ping(const ctx::Context& ctx) { return Exec(ctx, "-- ping"); }

std::expected<std::vector<Conn::Notification>, Error> Conn::WaitNotifications(
    const ctx::Context& ctx) {
  std::vector<Notification> out;
  auto take = [&] {
    while (PGnotify* n = PQnotifies(conn_.get())) {
      out.push_back({n->relname ? n->relname : "", n->extra ? n->extra : ""});
      PQfreemem(n);
    }
  };
  if (broken_) return std::unexpected(Error("pg: connection is broken"));
  // Earlier calls may already have read notices into libpq's queue, where the socket no longer
  // shows them; waiting first could sleep on notices already here.
  take();
  if (!out.empty()) return out;
  WaitOutcome w = WaitSocket(ctx, PQsocket(conn_.get()), POLLIN);
  // Nothing was sent, so the context's end needs no cancel and leaves the connection in step.
  if (w.wake == Wake::kContextDone) return out;
  if (w.wake == Wake::kFailed) {
    broken_ = true;
    return std::unexpected(Error(*w.reason));
  }
  if (!PQconsumeInput(conn_.get())) {
    broken_ = true;
    return std::unexpected(clientError());
  }
  take();
  // A server that ends the session says so unasked; the socket then reports end of file.
  if (PQstatus(conn_.get()) == CONNECTION_BAD) {
    broken_ = true;
    return std::unexpected(clientError());
  }
  return out;
}

int Conn::BackendPID() const { return PQbackendPID(conn_.get()); }

int Conn::Socket() const { return PQsocket(conn_.get()); }

bool Conn::Healthy() const {
  // An open or failed transaction, or a command still running, is not PQTRANS_IDLE, so such a
  // connection counts as unhealthy.
  return !broken_ && PQstatus(conn_.get()) == CONNECTION_OK &&
         PQtransactionStatus(conn_.get()) == PQTRANS_IDLE;
}

bool Conn::HealthyWhileIdle() const {
  if (!Healthy()) return false;
  pollfd p{PQsocket(conn_.get()), POLLIN, 0};
  // With a zero timeout, poll returns 0 at once only when there is nothing to report; waiting
  // bytes, a hang-up or a failed poll all count as unhealthy.
  return ::poll(&p, 1, 0) == 0;
}

}  // namespace pg
