#pragma once
// The request router: patterns of static text, {name} parameters and a final "*",
// matched with backtracking (static first, then parameter, then catch-all).
//
// Routes are registered at start-up only; afterwards a Router is only read and may serve
// any number of threads at once. Copies share one route tree.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/http/handler.hpp"

namespace http {

class Router {
 public:
  Router();

  // Adds a layer around this router's routing; only before the first route is added.
  void Use(Middleware layer);
  // Registers `h` for one method and pattern.
  void Handle(std::string_view method, std::string_view pattern, Handler h);
  // Registers `h` for every method the router knows.
  void HandleAll(std::string_view pattern, Handler h);
  void Get(std::string_view pattern, Handler h) { Handle("GET", pattern, std::move(h)); }
  void Post(std::string_view pattern, Handler h) { Handle("POST", pattern, std::move(h)); }
  void Patch(std::string_view pattern, Handler h) { Handle("PATCH", pattern, std::move(h)); }

  // Creates a sub-router, lets `fill` add its routes, and mounts it at `prefix`.
  void Route(std::string_view prefix, const std::function<void(Router&)>& fill);
  // Mounts a ready handler at `prefix` for every method: prefix, prefix + "/" and
  // prefix + "/*". The handler routes on the remainder ("/" + what "*" matched).
  void Mount(std::string_view prefix, Handler h);
  // A layered variant: it shares this router's routes, and wraps only the handlers
  // registered through it in `layers` (after routing).
  Router With(std::vector<Middleware> layers) const;

  // The router as a handler: its layers, then routing.
  Handler AsHandler() const;
  void Serve(ResponseWriter& w, Request& r) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::vector<Middleware> inline_layers_;
};

}  // namespace http
