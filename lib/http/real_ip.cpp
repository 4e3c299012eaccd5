#include "lib/http/real_ip.hpp"

#include "lib/http/ip.hpp"

namespace http {

namespace {

std::string_view ClaimedIP(const Headers& h) {
  if (auto v = h.Get("True-Client-IP"); !v.empty()) return v;
  if (auto v = h.Get("X-Real-IP"); !v.empty()) return v;
  std::string_view xff = h.Get("X-Forwarded-For");
  return xff.substr(0, xff.find(','));
}

}  // namespace

Middleware RealIP() {
  return [](Handler next) -> Handler {
    return [next = std::move(next)](ResponseWriter& w, Request& r) {
      std::string_view ip = ClaimedIP(r.headers);
      if (IsIP(ip)) r.remote_addr = std::string(ip);
      next(w, r);
    };
  };
}

}  // namespace http
