#pragma once
// One HTTP request as handlers and layers see it.
//
// A Request is owned by the connection that read it and lives until the handler chain
// returns. Layers may rewrite `remote_addr`, derive `context`, and push body wrappers;
// the router fills the route parameters. Not shared between threads.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/ctx/context.hpp"
#include "lib/http/body.hpp"
#include "lib/http/headers.hpp"

namespace http {

struct Request {
  std::string method;     // as sent, e.g. "GET"
  std::string target;     // request-target as sent, e.g. "/a%20b?x=1"
  std::string raw_path;   // path part of the target, still percent-encoded
  std::string path;       // raw_path percent-decoded
  std::string raw_query;  // text after the first '?', without it
  unsigned version = 11;  // 10 for HTTP/1.0, 11 for HTTP/1.1
  Headers headers;
  std::string host;         // the Host header (or the target's authority)
  std::string remote_addr;  // "ip:port" or "[ipv6]:port"; the real-ip layer may replace it
  bool https = false;       // the client came over HTTPS, as a trusted proxy says (real-ip layer)
  ctx::Context context;

  // Route parameters by name, filled by the router (values as matched, see the router).
  std::vector<std::pair<std::string, std::string>> params;
  // The path that the innermost router routes on; sub-routers replace it with the
  // remainder below their prefix. Empty until the first router sets it.
  std::string route_path;
  // The full pattern of the route that took the request, prefixes of enclosing routers
  // included (e.g. "/api/u-zo.nps/{produto}/{id}"); empty when no route did. Set by the
  // router; it points into the router, which outlives every request.
  std::string_view route_pattern;

  std::string_view Param(std::string_view name) const;

  // The body reader handlers read from; never null while the chain runs.
  BodyReader& Body() { return *body_; }
  // Installs `r` as the body reader; `r` may wrap the current one (see Body()).
  void WrapBody(std::unique_ptr<BodyReader> r);
  // Used by the server to install the raw body reader it owns.
  void SetBody(BodyReader* r) { body_ = r; }

 private:
  BodyReader* body_ = nullptr;
  std::vector<std::unique_ptr<BodyReader>> wrappers_;
};

}  // namespace http
