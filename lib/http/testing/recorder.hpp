#pragma once
// An in-memory ResponseWriter for tests of handlers and layers: it keeps the status sent,
// the headers as they stood then, and the body.
#include <string>

#include "lib/http/response_writer.hpp"

namespace http::testing {

class ResponseRecorder : public ResponseWriter {
 public:
  Headers& Header() override { return header_; }
  void WriteHeader(int status) override {
    if (status_ != 0) return;
    status_ = status;
    sent_ = header_;
  }
  std::expected<std::size_t, errors::Error> Write(std::string_view data) override {
    if (status_ == 0) WriteHeader(200);
    body_.append(data);
    return data.size();
  }

  int Status() const { return status_; }         // 0 while nothing was sent
  const Headers& Sent() const { return sent_; }  // headers at the time the status went out
  const std::string& Body() const { return body_; }

 private:
  Headers header_;
  Headers sent_;
  int status_ = 0;
  std::string body_;
};

}  // namespace http::testing
