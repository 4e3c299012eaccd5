/*
 * Turns a textual listen address into a bound, listening TCP acceptor. The text is split into host
 * and port, the port becomes a number, the host is resolved to one endpoint, and the acceptor is
 * then opened, configured, bound and set listening, in that order. The helpers give their cause as
 * a plain string and Listen puts its prefix in front, so the first failing step ends the work with
 * one complete message.
 */
#include "lib/http/detail/server_listen.hpp"

#include <fmt/format.h>
#include <netdb.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <charconv>
#include <optional>

namespace http::detail {

namespace {

namespace ip = boost::asio::ip;
using tcp = ip::tcp;

struct HostPort {
  std::string host;
  std::string port;
};

std::expected<HostPort, std::string> SplitAddr(std::string_view addr) {
  auto fail = [&](std::string_view why) {
    return std::unexpected(fmt::format("address {}: {}", addr, why));
  };
  // The last colon starts the port: "[::1]:80" gives host "[::1]" and port "80", while "::1:80"
  // leaves the host "::1", which is refused below for its colons.
  std::size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos) return fail("missing port in address");
  std::string_view host = addr.substr(0, colon);
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return fail("missing ']' in address");
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return fail("too many colons in address");
  }
  if (host.find_first_of("[]") != std::string_view::npos) return fail("unexpected '[' in address");
  return HostPort{std::string(host), std::string(addr.substr(colon + 1))};
}

std::expected<unsigned short, std::string> ParsePort(const std::string& port) {
  // An empty port, as in "localhost:", counts as 0, so the system chooses one at bind.
  if (port.empty()) return 0;
  unsigned v = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), v);
  // Only text that is a number to its last character is taken as one: 70000 is refused here, while
  // "80x", or digits too large for unsigned, go on to the service lookup.
  if (ec == std::errc{} && end == port.data() + port.size()) {
    if (v > 65535) return std::unexpected(fmt::format("address {}: invalid port", port));
    return static_cast<unsigned short>(v);
  }
  servent entry;
  servent* found = nullptr;
  char buf[1024];
  // A zero return is not yet a match: found stays null when no service has this name.
  if (getservbyname_r(port.c_str(), "tcp", &entry, buf, sizeof buf, &found) == 0 && found) {
    // s_port is in network byte order.
    return ntohs(static_cast<unsigned short>(found->s_port));
  }
  return std::unexpected(fmt::format("lookup tcp/{}: unknown port", port));
}

std::string Lower(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

std::expected<tcp::endpoint, std::string> Resolve(boost::asio::io_context& io, const HostPort& hp,
                                                  unsigned short port) {
  // The IPv6 wildcard; Listen swaps it for the IPv4 one when no IPv6 socket can be opened.
  if (hp.host.empty()) return tcp::endpoint(tcp::v6(), port);
  boost::system::error_code ec;
  auto literal = ip::make_address(hp.host, ec);
  if (!ec) return tcp::endpoint(literal, port);
  tcp::resolver resolver(io);
  auto results = resolver.resolve(hp.host, std::to_string(port), ec);
  if (ec || results.empty()) {
    return std::unexpected(fmt::format("lookup {}: {}", hp.host, Lower(ec.message())));
  }
  std::optional<tcp::endpoint> first;
  for (const auto& r : results) {
    // The first IPv4 result wins at once; an IPv6 one is only remembered until the whole list has
    // been seen.
    if (r.endpoint().address().is_v4()) return r.endpoint();
    if (!first) first = r.endpoint();
  }
  return *first;
}

std::string EndpointText(const HostPort& hp, const tcp::endpoint& ep) {
  if (hp.host.empty()) return fmt::format(":{}", ep.port());
  if (ep.address().is_v6()) return fmt::format("[{}]:{}", ep.address().to_string(), ep.port());
  return fmt::format("{}:{}", ep.address().to_string(), ep.port());
}

}  // namespace

std::expected<tcp::acceptor, errors::Error> Listen(boost::asio::io_context& io,
                                                   std::string_view addr) {
  auto fail = [&](std::string_view what) {
    return std::unexpected(errors::Error(fmt::format("listen tcp {}: {}", addr, what)));
  };
  auto hp = SplitAddr(addr);
  if (!hp) return fail(hp.error());
  auto port = ParsePort(hp->port);
  if (!port) return fail(port.error());
  auto ep = Resolve(io, *hp, *port);
  if (!ep) return fail(ep.error());

  tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  bool wildcard = hp->host.empty();
  acceptor.open(ep->protocol(), ec);
  if (ec && wildcard) {
    // No IPv6 on this host: every IPv4 interface instead.
    *ep = tcp::endpoint(tcp::v4(), *port);
    ec = {};
    acceptor.open(ep->protocol(), ec);
  }
  // Captures by reference and runs only on failure, so the message shows the endpoint in use after
  // a fallback to IPv4.
  auto text = [&] { return EndpointText(*hp, *ep); };
  if (ec)
    return std::unexpected(
        errors::Error(fmt::format("listen tcp {}: socket: {}", text(), Lower(ec.message()))));
  // Has to precede bind. With v6_only off, this one socket also accepts IPv4 clients, as mapped
  // addresses.
  if (wildcard && ep->address().is_v6()) acceptor.set_option(ip::v6_only(false), ec);
  // Lets a restarted server bind while connections of the previous run are still in TIME_WAIT.
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  acceptor.bind(*ep, ec);
  if (ec)
    return std::unexpected(
        errors::Error(fmt::format("listen tcp {}: bind: {}", text(), Lower(ec.message()))));
  acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
  if (ec)
    return std::unexpected(
        errors::Error(fmt::format("listen tcp {}: listen: {}", text(), Lower(ec.message()))));
  return acceptor;
}

}  // namespace http::detail
