#pragma once
// The error value of every database call.
//
// An Error carries a message, the server's SQLSTATE (empty for errors raised on the client
// side) and, for sentinels, an identity. Wrapping prefixes the message and keeps the wrapped
// error reachable, so Is() still recognises a sentinel underneath. Errors never hold the
// connection string or a password. Immutable; copies are cheap and may cross threads.
#include <memory>
#include <string>
#include <string_view>

namespace pg {

class Error {
 public:
  explicit Error(std::string message, std::string sqlstate = {});

  // A distinct error recognised by identity: copies of it are Is() to it, and nothing else is,
  // even an error with the same text.
  static Error Sentinel(std::string message);

  // "prefix: <message>", with this error kept as the cause.
  Error Wrap(std::string_view prefix) const;

  const std::string& Message() const { return state_->message; }
  // Five-character SQLSTATE reported by the server, or empty.
  const std::string& SQLState() const { return state_->sqlstate; }
  // The wrapped error, or nullptr.
  const Error* Cause() const { return state_->cause.get(); }

  // True when this error or one it wraps is the sentinel `target`.
  bool Is(const Error& target) const;

 private:
  struct State {
    std::string message;
    std::string sqlstate;
    std::shared_ptr<const Error> cause;
    bool sentinel = false;
  };
  explicit Error(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  std::shared_ptr<const State> state_;
};

// The "no rows" outcome of a one-row query. Callers test `err.Is(pg::ErrNoRows)`.
inline const Error ErrNoRows = Error::Sentinel("no rows in result set");

// A statement or text parameter holding a NUL byte, refused before it is sent: PostgreSQL
// text cannot hold one, and the text would arrive cut short at it.
inline const Error ErrNulInText = Error::Sentinel("pg: text holds a NUL byte");

// The outcome of a statement in a batch that did not run because one before it failed.
inline const Error ErrSkipped = Error::Sentinel("pg: skipped after an earlier error in its batch");

}  // namespace pg
