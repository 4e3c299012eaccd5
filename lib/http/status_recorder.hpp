#pragma once
// The one way a layer learns what status and how many body bytes a response had: the request
// log, the request metrics and the deadline layer all wrap the writer in a StatusRecorder, so
// that they cannot disagree on a request.
#include <cstdint>

#include "lib/http/response_writer.hpp"

namespace http {

// Forwards everything to the wrapped writer and records the status the client receives: the
// first WriteHeader (the server ignores later ones), or 200 at the first Write without one; 0
// while neither has happened. Counts the body bytes the wrapped writer accepted (a failed
// Write counts none, as its share is unknown). Used by one thread at a time.
class StatusRecorder : public ResponseWriter {
 public:
  explicit StatusRecorder(ResponseWriter& w) : w_(w) {}

  Headers& Header() override { return w_.Header(); }
  void WriteHeader(int status) override;
  std::expected<std::size_t, errors::Error> Write(std::string_view data) override;

  // The status sent, or 0 while none was.
  int Status() const { return status_; }
  // Whether the status went out.
  bool Sent() const { return status_ != 0; }
  std::int64_t Bytes() const { return bytes_; }

 private:
  ResponseWriter& w_;
  int status_ = 0;
  std::int64_t bytes_ = 0;
};

}  // namespace http
