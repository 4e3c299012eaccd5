/*
 * Splits a listen address at its last colon, checks the brackets around the host, and turns the
 * port text into a number, trying decimal digits before the services database.
 */
#include "lib/http/listen_address.hpp"

#include <fmt/format.h>
#include <netdb.h>

#include <charconv>

namespace http {

namespace {

std::expected<unsigned short, errors::Error> ParsePort(const std::string& port) {
  auto invalid = [&] {
    return std::unexpected(errors::Error(fmt::format("address {}: invalid port", port)));
  };
  if (port.empty()) return 0;
  unsigned v = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), v);
  if (ec == std::errc{} && end == port.data() + port.size()) {
    // Checked before narrowing, since 70000 would otherwise wrap to 4464.
    if (v > 65535) return invalid();
    return static_cast<unsigned short>(v);
  }
  // Digits too large for unsigned stop here instead of being looked up as a service name.
  if (ec == std::errc::result_out_of_range) return invalid();
  servent entry;
  servent* found = nullptr;
  char buf[1024];
  // A zero return may still leave found null when no entry matches, so both are tested.
  if (getservbyname_r(port.c_str(), "tcp", &entry, buf, sizeof buf, &found) == 0 && found) {
    return ntohs(static_cast<unsigned short>(found->s_port));
  }
  return std::unexpected(errors::Error(fmt::format("lookup tcp/{}: unknown port", port)));
}

}  // namespace

std::expected<ListenAddress, errors::Error> ParseListenAddress(std::string_view addr) {
  auto fail = [&](std::string_view why) {
    return std::unexpected(errors::Error(fmt::format("address {}: {}", addr, why)));
  };
  // "[::1]:80" splits into "[::1]" and "80"; "[::1]" alone splits inside the brackets and fails
  // for its missing ']'.
  const std::size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos) return fail("missing port in address");
  std::string_view host = addr.substr(0, colon);
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return fail("missing ']' in address");
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return fail("too many colons in address");
  }
  if (host.find_first_of("[]") != std::string_view::npos) return fail("unexpected '[' in address");
  const std::string port(addr.substr(colon + 1));
  auto number = ParsePort(port);
  if (!number) return std::unexpected(number.error());
  return ListenAddress{std::string(host), *number, !port.empty()};
}

}  // namespace http
