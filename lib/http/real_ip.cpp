/*
 * Wraps a handler so that, for a peer in the given networks, the scheme and client address come
 * from forwarding headers before the next handler runs. Requests from other peers pass on
 * unchanged.
 */
#include "lib/http/real_ip.hpp"

#include "lib/http/ip.hpp"

namespace http {

namespace {

// The first header with a value wins, even if that value turns out not to be an address; the later
// ones are then not tried.
std::string_view ClaimedIP(const Headers& h) {
  if (auto v = h.Get("True-Client-IP"); !v.empty()) return v;
  if (auto v = h.Get("X-Real-IP"); !v.empty()) return v;
  std::string_view xff = h.Get("X-Forwarded-For");
  return xff.substr(0, xff.find(','));
}

bool ClaimsHTTPS(const Headers& h) {
  std::string_view proto = h.Get("X-Forwarded-Proto");
  proto = proto.substr(0, proto.find(','));
  const auto first = proto.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  proto = proto.substr(first, proto.find_last_not_of(" \t") + 1 - first);
  return EqualFold(proto, "https");
}

std::string_view PeerHost(std::string_view remote_addr) {
  if (auto split = SplitHostPort(remote_addr)) return split->first;
  return remote_addr;
}

}  // namespace

Middleware RealIP(IPNetworks trusted) {
  return [trusted = std::move(trusted)](Handler next) -> Handler {
    return [trusted, next = std::move(next)](ResponseWriter& w, Request& r) {
      if (trusted.Contains(PeerHost(r.remote_addr))) {
        // Assigned either way: a missing header sets it to false.
        r.https = ClaimsHTTPS(r.headers);
        std::string_view ip = ClaimedIP(r.headers);
        // Otherwise the peer's own address stays. The new value carries no port, which PeerHost
        // also accepts.
        if (IsIP(ip)) r.remote_addr = std::string(ip);
      }
      next(w, r);
    };
  };
}

}  // namespace http
