#include "lib/http/timeout.hpp"

namespace http {

namespace {

// Notes whether the status went out, by a WriteHeader or the first body bytes.
class StatusWatch : public ResponseWriter {
 public:
  explicit StatusWatch(ResponseWriter& next) : next_(next) {}
  Headers& Header() override { return next_.Header(); }
  void WriteHeader(int status) override {
    sent_ = true;
    next_.WriteHeader(status);
  }
  std::expected<std::size_t, errors::Error> Write(std::string_view data) override {
    sent_ = true;
    return next_.Write(data);
  }
  bool Sent() const { return sent_; }

 private:
  ResponseWriter& next_;
  bool sent_ = false;
};

}  // namespace

Middleware Timeout(std::chrono::milliseconds d) {
  return [d](Handler next) -> Handler {
    return [d, next = std::move(next)](ResponseWriter& w, Request& r) {
      ctx::Context outer = r.context;
      r.context = outer.WithTimeout(d);
      StatusWatch watch(w);
      next(watch, r);
      const auto why = r.context.Err();
      const bool expired = why && why->Is(ctx::ErrDeadlineExceeded);
      r.context = std::move(outer);
      if (expired && !watch.Sent()) w.WriteHeader(504);
    };
  };
}

}  // namespace http
