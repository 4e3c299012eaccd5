/*
 * Builds errors on shared immutable states, so that copies of one sentinel hold the same state and
 * Is() can compare pointers while walking the causes.
 */
#include "lib/errors/error.hpp"

namespace errors {

Error::Error(std::string message)
    : state_(std::make_shared<const State>(State{std::move(message), nullptr, false})) {}

Error Error::Sentinel(std::string message) {
  return Error(std::make_shared<const State>(State{std::move(message), nullptr, true}));
}

Error Error::Wrap(std::string_view context) const {
  std::string message(context);
  message += ": ";
  message += state_->message;
  return Error(std::make_shared<const State>(
      State{std::move(message), std::make_shared<const Error>(*this), false}));
}

bool Error::Is(const Error& target) const {
  // Without this check a copy of a plain error would match itself through its shared state.
  if (!target.state_->sentinel) return false;
  for (const Error* e = this; e; e = e->Cause()) {
    if (e->state_ == target.state_) return true;
  }
  return false;
}

}  // namespace errors
