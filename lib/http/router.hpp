#pragma once
// The request router: patterns of static text, {name} parameters and a final "*",
// matched with backtracking (static first, then parameter, then catch-all).
//
// Routes are registered at start-up only; afterwards a Router is only read and may serve
// any number of threads at once. Copies share one route tree.
//
// Methods are the nine of HTTP (CONNECT DELETE GET HEAD OPTIONS PATCH POST PUT TRACE),
// compared exactly; any other method is answered 405 with an empty body. A path with routes
// but none for the method is answered 405 with one "Allow" header per method that would
// have matched; a path without routes gets NotFound. Routing uses r.route_path when a
// parent router set it, else r.raw_path when it is not the canonical encoding of r.path
// (it holds %2F, say), else r.path; an empty path counts as "/".
//
// A {name} parameter matches up to the next "/" (possibly nothing when a "/" follows at
// once, but never nothing at the end of the path) and must be followed by "/" or end the
// pattern; "*" ends a pattern and matches the rest, possibly empty, stored as parameter
// "*". Malformed patterns, and layers added after routes, are programming faults and throw
// std::logic_error.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/http/execution.hpp"
#include "lib/http/handler.hpp"

namespace http {

class Router {
 public:
  Router();

  // Adds a layer around this router's routing; only before the first route is added. On a
  // layered variant it adds to that variant's layers instead.
  void Use(Middleware layer);
  // Registers `h` for one method and pattern, to run where `where` says.
  void Handle(std::string_view method, std::string_view pattern, Handler h,
              Execution where = Execution::kWorker);
  // Registers `h` for every method the router knows.
  void HandleAll(std::string_view pattern, Handler h, Execution where = Execution::kWorker);
  void Get(std::string_view pattern, Handler h, Execution where = Execution::kWorker) {
    Handle("GET", pattern, std::move(h), where);
  }
  void Post(std::string_view pattern, Handler h) { Handle("POST", pattern, std::move(h)); }
  void Patch(std::string_view pattern, Handler h) { Handle("PATCH", pattern, std::move(h)); }

  // Creates a sub-router, lets `fill` add its routes, and mounts it at `prefix`.
  void Route(std::string_view prefix, const std::function<void(Router&)>& fill);
  // Mounts a filled router at `prefix` like Mount(prefix, sub.AsHandler()), and makes its
  // routes known to this one: their patterns gain the prefix (in r.route_pattern and in
  // Patterns()), and its "/" becomes the prefix itself. Add no routes to `sub` afterwards.
  void Mount(std::string_view prefix, const Router& sub);
  // Mounts a ready handler at `prefix` for every method: prefix, prefix + "/" and
  // prefix + "/*". The handler sees the full r.path, and r.route_path set to the remainder
  // ("/" + what "*" matched, or "/"), which a router inside routes on.
  void Mount(std::string_view prefix, Handler h);
  // A layered variant: it shares this router's routes, and wraps only the handlers
  // registered through it in `layers` (after routing).
  Router With(std::vector<Middleware> layers) const;

  struct RoutePattern {
    std::string pattern;
    std::vector<std::string_view> methods;
  };
  // Every pattern a request can end at (in r.route_pattern), with its methods, including
  // those of routers mounted as routers. The patterns Mount adds to pass requests on are
  // left out: a request that ends there carries the inner router's pattern, or none.
  std::vector<RoutePattern> Patterns() const;
  // The pattern of the route at r's path: the one that takes r's method there, else the one
  // that takes the first other method (in the order of "Allow"), through routers mounted as
  // routers; empty when no route is at that path. For requests answered before routing, such
  // as the CORS preflight. The text lives as long as the router's routes.
  std::string_view PatternAt(const Request& r) const;

  // Where the handler that will take `r` runs, found by routing r's path and method as
  // Serve would, through routers mounted as routers; kWorker for a handler mounted as a
  // handler. The router's own answers (404, 405) need no worker: kInline.
  Execution ExecutionOf(const Request& r) const;

  // The router as a handler: its layers, then routing.
  Handler AsHandler() const;
  void Serve(ResponseWriter& w, Request& r) const;

 private:
  struct State;
  Handler Layered(Handler h) const;
  // HandleAll for the patterns Mount adds, which Patterns() leaves out.
  void PassOn(std::string_view pattern, Handler h, const std::shared_ptr<State>& sub);
  void MountHandler(std::string_view prefix, Handler h, const std::shared_ptr<State>& sub);

  std::shared_ptr<State> state_;
  std::vector<Middleware> inline_layers_;
  bool layered_ = false;
};

}  // namespace http
