#pragma once
// The real-client-address layer for servers behind a proxy.
#include "lib/http/handler.hpp"
#include "lib/http/ip_networks.hpp"

namespace http {

// Believes forwarding headers only from a peer in `trusted`: the host of the connection's
// r.remote_addr. From such a peer it takes the first non-empty header of "True-Client-IP",
// "X-Real-IP" and "X-Forwarded-For" (of which only the text before the first ",",
// untrimmed); when that text is an IP address it replaces r.remote_addr (then without a
// port), otherwise the address stays: there is no falling back to a later header. It also
// sets r.https when the first entry of "X-Forwarded-Proto" is "https" (any letter case).
// From any other peer the headers change nothing: the connection's address is the client's.
Middleware RealIP(IPNetworks trusted = IPNetworks::Loopback());

}  // namespace http
