#pragma once
// The real-client-address layer for servers behind a proxy.
#include "lib/http/handler.hpp"

namespace http {

// Takes the first non-empty header of "True-Client-IP", "X-Real-IP" and "X-Forwarded-For"
// (of which only the text before the first ",", untrimmed); when that text is an IP address
// it replaces r.remote_addr (then without a port). Otherwise the address stays: there is
// no falling back to a later header.
Middleware RealIP();

}  // namespace http
