#pragma once
// The error value of the whole project.
//
// An Error is a message, an optional cause (the error it wraps) and, for sentinels, an
// identity. A named error is a sentinel, declared once (`inline const Error ErrX =
// Error::Sentinel("...")`) and told apart with Is(), never by its text: copies of a sentinel
// are Is() to it and nothing else is, even an error with the same message. Wrap() is the one
// way to add context: "context: <message>", with the wrapped error kept as the cause, so Is()
// still finds a sentinel underneath. Immutable; copies are cheap and may cross threads.
#include <memory>
#include <string>
#include <string_view>

namespace errors {

class Error {
 public:
  explicit Error(std::string message);

  static Error Sentinel(std::string message);

  // "context: <message>", with this error kept as the cause.
  Error Wrap(std::string_view context) const;

  const std::string& Message() const { return state_->message; }
  // The wrapped error, or nullptr.
  const Error* Cause() const { return state_->cause.get(); }

  // True when this error or one in its cause chain is the sentinel `target`. False for any
  // `target` that is not a sentinel.
  bool Is(const Error& target) const;

 private:
  struct State {
    std::string message;
    std::shared_ptr<const Error> cause;
    bool sentinel = false;
  };
  explicit Error(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  std::shared_ptr<const State> state_;
};

}  // namespace errors
