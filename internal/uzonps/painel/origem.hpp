#pragma once
// Cross-site request refusal for the panel: a page on another site must not be able to log the
// administrator out or spend the login quota with posts the administrator's browser makes.
#include <string_view>

#include "lib/http/handler.hpp"

namespace uzonps {

// True when `origem` (an Origin value, or with `referer` a Referer URL) names this server: its
// scheme is the connection's (https when `https`, which a trusted proxy's word sets, else http)
// and its host and port are those the client addressed, as the Host header or a proxy's
// X-Forwarded-Host gives them (`hosts`, each "host[:port]"). The default ports 80 and 443 count
// as no port; a host given without a port (as proxies that pass on the bare host name send it)
// matches that host on any port. "null", a userinfo part and an Origin with a path are never
// this server.
bool OrigemPropria(std::string_view origem, bool referer, bool https,
                   std::initializer_list<std::string_view> hosts);

// For every request other than GET, HEAD and OPTIONS: 403 "origem recusada" when the browser's
// Sec-Fetch-Site says another site or another host of this site ("cross-site", "same-site")
// started it, or when the request carries an Origin, or without it a Referer, that is not this
// server's; the request goes no further. A request with none of the three (not from a browser,
// which sends Origin with every cross-site POST) goes on, as do all reads. The CORS headers set
// outside stay on the answer.
http::Handler OrigemPropriaMiddleware(http::Handler next);

}  // namespace uzonps
