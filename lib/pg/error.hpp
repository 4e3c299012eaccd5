#pragma once
// The error value of every database call.
//
// A pg::Error is an errors::Error that also carries the server's SQLSTATE (empty for errors
// raised on the client side, and for errors from outside the database such as a context's
// end, which keep their identity). Wrapping keeps the SQLSTATE. Errors never hold the
// connection string or a password. Immutable; copies are cheap and may cross threads.
#include <string>
#include <string_view>

#include "lib/errors/error.hpp"

namespace pg {

class Error : public errors::Error {
 public:
  explicit Error(std::string message, std::string sqlstate = {});
  // The same error, with no SQLSTATE: Is() matches what `err` matches.
  Error(errors::Error err) : errors::Error(std::move(err)) {}

  static Error Sentinel(std::string message) { return Error(errors::Error::Sentinel(message)); }

  // "prefix: <message>", with this error kept as the cause and the SQLSTATE kept.
  Error Wrap(std::string_view prefix) const;

  // Five-character SQLSTATE reported by the server, or empty.
  const std::string& SQLState() const { return sqlstate_; }

 private:
  Error(errors::Error err, std::string sqlstate)
      : errors::Error(std::move(err)), sqlstate_(std::move(sqlstate)) {}
  std::string sqlstate_;
};

// The "no rows" outcome of a one-row query. Callers test `err.Is(pg::ErrNoRows)`.
inline const Error ErrNoRows = Error::Sentinel("no rows in result set");

// A statement or text parameter holding a NUL byte, refused before it is sent: PostgreSQL
// text cannot hold one, and the text would arrive cut short at it.
inline const Error ErrNulInText = Error::Sentinel("pg: text holds a NUL byte");

// The outcome of a statement in a batch that did not run because one before it failed.
inline const Error ErrSkipped = Error::Sentinel("pg: skipped after an earlier error in its batch");
// A call made with a context that may not block (ctx::Context::MayBlock): a handler
// declared to run on an I/O thread reached for the database.
inline const Error ErrMayNotBlock =
    Error::Sentinel("pg: database call from a context that may not block");

}  // namespace pg
