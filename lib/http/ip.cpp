/*
 * Splits a remote address into host and port and lets inet_pton decide whether a host is an IP
 * address. BareIP joins the two: it checks the host of a successful split, or the whole text when
 * the split gives nothing.
 */
#include "lib/http/ip.hpp"

#include <arpa/inet.h>

namespace http {

namespace {

// Whether `s` holds a bracket, or also a colon when `colon` says so. One pass: these run on
// every request's peer address.
bool HasBracketOrColon(std::string_view s, bool colon) {
  for (char c : s) {
    if (c == '[' || c == ']' || (colon && c == ':')) return true;
  }
  return false;
}

}  // namespace

bool IsIP(std::string_view s) {
  if (s.empty() || s.size() > 64 || s.find('%') != std::string_view::npos) return false;
  // inet_pton needs a terminated string; 64 characters and the terminator fill this exactly.
  char z[65];
  s.copy(z, s.size());
  z[s.size()] = '\0';
  unsigned char buf[16];
  return inet_pton(AF_INET, z, buf) == 1 || inet_pton(AF_INET6, z, buf) == 1;
}

std::optional<std::pair<std::string_view, std::string_view>> SplitHostPort(std::string_view s) {
  // For a bare ::1 the last colon leaves the host ":", which is refused below, so BareIP goes on
  // to check the text whole.
  auto colon = s.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = s.substr(0, colon);
  std::string_view port = s.substr(colon + 1);
  if (!host.empty() && host.front() == '[') {
    // A lone "[" fails here too, so size() - 2 cannot wrap.
    if (host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
    if (HasBracketOrColon(host, false)) return std::nullopt;
  } else if (HasBracketOrColon(host, true)) {
    return std::nullopt;
  }
  if (HasBracketOrColon(port, false)) return std::nullopt;
  return std::pair{host, port};
}

std::string BareIP(std::string_view remote_addr) {
  std::string_view host = remote_addr;
  if (auto split = SplitHostPort(remote_addr)) host = split->first;
  return IsIP(host) ? std::string(host) : std::string();
}

}  // namespace http
