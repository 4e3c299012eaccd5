/*
 * Produces a TCP acceptor in two ways: Listen parses and resolves an address, then opens,
 * configures, binds and listens on a new socket, while Adopt checks and wraps a descriptor that
 * already listens. Failures they detect come back as errors::Error values that name the address or
 * descriptor. A host name makes Listen block its thread for the lookup.
 */
#include "lib/http/detail/server_listen.hpp"

#include <fmt/format.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "lib/http/listen_address.hpp"

namespace http::detail {

namespace {

namespace ip = boost::asio::ip;
using tcp = ip::tcp;

// Lowers only a leading ASCII capital, so "Address in use" reads on smoothly after a colon while
// later capitals stay.
std::string Lower(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

std::expected<tcp::endpoint, std::string> Resolve(boost::asio::io_context& io,
                                                  const ListenAddress& hp, unsigned short port) {
  if (hp.host.empty()) return tcp::endpoint(tcp::v6(), port);
  boost::system::error_code ec;
  // An address literal is used as given, with no lookup and no IPv4 preference.
  auto literal = ip::make_address(hp.host, ec);
  if (!ec) return tcp::endpoint(literal, port);
  tcp::resolver resolver(io);
  auto results = resolver.resolve(hp.host, std::to_string(port), ec);
  if (ec || results.empty()) {
    return std::unexpected(fmt::format("lookup {}: {}", hp.host, Lower(ec.message())));
  }
  std::optional<tcp::endpoint> first;
  for (const auto& r : results) {
    if (r.endpoint().address().is_v4()) return r.endpoint();
    if (!first) first = r.endpoint();
  }
  return *first;
}

std::string EndpointText(const ListenAddress& hp, const tcp::endpoint& ep) {
  if (hp.host.empty()) return fmt::format(":{}", ep.port());
  if (ep.address().is_v6()) return fmt::format("[{}]:{}", ep.address().to_string(), ep.port());
  return fmt::format("{}:{}", ep.address().to_string(), ep.port());
}

}  // namespace

std::expected<tcp::acceptor, errors::Error> Listen(boost::asio::io_context& io,
                                                   std::string_view addr, bool reusePort) {
  auto fail = [&](std::string_view what) {
    return std::unexpected(errors::Error(fmt::format("listen tcp {}: {}", addr, what)));
  };
  auto hp = ParseListenAddress(addr);
  if (!hp) return fail(hp.error().Message());
  const unsigned short port = hp->port;
  auto ep = Resolve(io, *hp, port);
  if (!ep) return fail(ep.error());

  tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  bool wildcard = hp->host.empty();
  acceptor.open(ep->protocol(), ec);
  // Only the wildcard may change family; a named host keeps the one it resolved to.
  if (ec && wildcard) {
    // No IPv6 on this host: every IPv4 interface instead.
    *ep = tcp::endpoint(tcp::v4(), port);
    ec = {};
    acceptor.open(ep->protocol(), ec);
  }
  // Built only on failure and by reference, so it shows the IPv4 endpoint if the fallback replaced
  // *ep.
  auto text = [&] { return EndpointText(*hp, *ep); };
  if (ec)
    return std::unexpected(
        errors::Error(fmt::format("listen tcp {}: socket: {}", text(), Lower(ec.message()))));
  // With v6_only off, one IPv6 socket also takes IPv4 connections. This option and the two below
  // affect bind, so they come before it.
  if (wildcard && ep->address().is_v6()) acceptor.set_option(ip::v6_only(false), ec);
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (reusePort) {
    const int on = 1;
    if (setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0) {
      return std::unexpected(errors::Error(
          fmt::format("listen tcp {}: SO_REUSEPORT: {}", text(), Lower(std::strerror(errno)))));
    }
  }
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

std::expected<tcp::acceptor, errors::Error> Adopt(boost::asio::io_context& io, int fd) {
  // Closes fd on each failure, so the caller must not close it again. The reason is built before
  // the close, which could change errno.
  auto fail = [&](std::string_view why) {
    ::close(fd);
    return std::unexpected(errors::Error(fmt::format("listen fd {}: {}", fd, why)));
  };
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  int type = 0, listening = 0;
  socklen_t intLen = sizeof type;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
    return fail(Lower(std::strerror(errno)));
  }
  if (local.ss_family != AF_INET && local.ss_family != AF_INET6) return fail("not a TCP socket");
  // A UDP socket has the same address families, so the type is checked too.
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &intLen) != 0 || type != SOCK_STREAM) {
    return fail("not a TCP socket");
  }
  // getsockopt overwrites the length it is given, so it is set anew for this call.
  intLen = sizeof listening;
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &intLen) != 0 || !listening) {
    return fail("not listening");
  }
  boost::system::error_code ec;
  tcp::acceptor acceptor(io);
  // The protocol must match the socket's own family. From a successful assign on, the acceptor
  // closes fd.
  acceptor.assign(local.ss_family == AF_INET ? tcp::v4() : tcp::v6(), fd, ec);
  if (ec) return fail(Lower(ec.message()));
  return acceptor;
}

}  // namespace http::detail
