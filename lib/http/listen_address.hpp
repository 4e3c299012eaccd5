#pragma once
// The address a server listens on, as text: "host:port", ":port" (every interface) or
// "[v6]:port". The port is a number from 0 to 65535 (0: any free port) or a service name of
// the system's services database ("http"). The host is not resolved here.
#include <expected>
#include <string>
#include <string_view>

#include "lib/errors/error.hpp"

namespace http {

struct ListenAddress {
  std::string host;  // empty: every interface; brackets of an IPv6 literal removed
  unsigned short port = 0;
  bool portGiven = false;  // false for "host:", which the server takes as port 0
};

// Errors read "address 8080: missing port in address", "address 99999: invalid port",
// "lookup tcp/abc: unknown port".
std::expected<ListenAddress, errors::Error> ParseListenAddress(std::string_view addr);

}  // namespace http
