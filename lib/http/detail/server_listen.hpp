#pragma once
// Opening the listening socket for a "host:port" address, with error texts in the form
// "listen tcp <addr>: <cause>".
#include <boost/asio/ip/tcp.hpp>
#include <expected>
#include <string>
#include <string_view>

#include "lib/errors/error.hpp"

namespace http::detail {

// ":port" listens on every interface (IPv6 and IPv4 where both exist); "host:port" and
// "[v6]:port" on the first address the host resolves to, IPv4 preferred. Port 0 picks a
// free port. With reusePort, other sockets that set SO_REUSEPORT may bind the same address.
std::expected<boost::asio::ip::tcp::acceptor, errors::Error> Listen(boost::asio::io_context& io,
                                                                    std::string_view addr,
                                                                    bool reusePort);

// Takes over fd, which must be a listening TCP socket (IPv4 or IPv6); it is closed when it is
// none, and otherwise owned by the acceptor.
std::expected<boost::asio::ip::tcp::acceptor, errors::Error> Adopt(boost::asio::io_context& io,
                                                                   int fd);

}  // namespace http::detail
