#pragma once
// Address helpers shared by the layers that look at client addresses.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace http {

// True when `s` is an IPv4 address in dotted form or an IPv6 address, with no zone and
// nothing around it.
bool IsIP(std::string_view s);

// Splits "host:port" or "[host]:port" into host and port (brackets removed).
// Gives nothing when there is no port, the brackets are unbalanced, or an unbracketed
// host holds a colon.
std::optional<std::pair<std::string_view, std::string_view>> SplitHostPort(std::string_view s);

// The bare IP of a remote address ("host:port", "[v6]:port" or a host alone), exactly as
// written, or empty when the host is not an IP address (a zone, as in fe80::1%eth0, is not).
std::string BareIP(std::string_view remote_addr);

}  // namespace http
