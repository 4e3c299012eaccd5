/*
 * Records the status before forwarding, so a first Write that fails still leaves 200, and counts
 * bytes only afterwards.
 */
#include "lib/http/status_recorder.hpp"

namespace http {

void StatusRecorder::WriteHeader(int status) {
  if (status_ == 0) status_ = status;
  w_.WriteHeader(status);
}

std::expected<std::size_t, errors::Error> StatusRecorder::Write(std::string_view data) {
  if (status_ == 0) status_ = 200;
  auto n = w_.Write(data);
  if (n) bytes_ += static_cast<std::int64_t>(*n);
  return n;
}

}  // namespace http
