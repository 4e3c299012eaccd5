#include "lib/http/router.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

#include "lib/http/responses.hpp"
#include "lib/http/url.hpp"

namespace http {

namespace {

// In the order the "Allow" headers are written.
constexpr std::array<std::string_view, 9> kMethods = {"CONNECT", "DELETE", "GET", "HEAD", "OPTIONS",
                                                      "PATCH",   "POST",   "PUT", "TRACE"};
// Add refuses patterns with more, which bounds the fixed values array in Search.
constexpr std::size_t kMaxParams = 16;

// The result serves both as index into a node's endpoints and as bit number in its methods mask;
// -1 means the method is not in the table.
int MethodIndex(std::string_view m) {
  for (std::size_t i = 0; i < kMethods.size(); ++i) {
    if (kMethods[i] == m) return static_cast<int>(i);
  }
  return -1;
}

struct Endpoint {
  Handler handler;
  // Kept per endpoint, not per node, because methods may name the same place differently: GET
  // "/{id}" and POST "/{name}" share one node.
  std::vector<std::string> param_names;  // one per value collected on the way here
  std::string pattern;                   // as registered, with the prefixes of mounts above
  bool passes_on = false;                // added by Mount to hand over to another handler
  Execution execution = Execution::kWorker;
  // Held as void because Router::State is private to Router; State::ExecutionOf casts it back.
  std::shared_ptr<const void> sub;  // the Router::State a pass-on hands over to, if a router
};

// A radix tree: static children begin with distinct bytes and are tried first, then the
// parameter child, then the catch-all child.
struct Node {
  // Empty for the root and for parameter and catch-all nodes; never empty in `statics`, so front()
  // is valid there.
  std::string label;  // static text consumed on the edge into this node
  std::vector<std::unique_ptr<Node>> statics;
  std::unique_ptr<Node> param;
  std::unique_ptr<Node> catch_all;
  std::array<Endpoint, kMethods.size()> endpoints;
  std::uint16_t methods = 0;  // bit i set when endpoints[i] holds a handler
};

struct Token {
  enum Kind { kStatic, kParam, kCatchAll } kind;
  // Points into the pattern given to Tokenize, which must outlive the tokens.
  std::string_view text;  // static text or parameter name
};

std::vector<Token> Tokenize(std::string_view pattern) {
  if (pattern.empty() || pattern.front() != '/') {
    throw std::logic_error("router: pattern must begin with '/': " + std::string(pattern));
  }
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] == '{') {
      auto close = pattern.find('}', i);
      // Refuses a missing '}', an empty name, and text right after the '}', since a value runs up
      // to the next '/'.
      if (close == std::string_view::npos || close == i + 1 ||
          (close + 1 < pattern.size() && pattern[close + 1] != '/')) {
        throw std::logic_error("router: a {name} must be a whole segment: " + std::string(pattern));
      }
      out.push_back({Token::kParam, pattern.substr(i + 1, close - i - 1)});
      i = close + 1;
    } else if (pattern[i] == '*') {
      if (i + 1 != pattern.size()) {
        throw std::logic_error("router: '*' must end the pattern: " + std::string(pattern));
      }
      out.push_back({Token::kCatchAll, "*"});
      ++i;
    } else {
      auto end = pattern.find_first_of("{*", i);
      if (end == std::string_view::npos) end = pattern.size();
      out.push_back({Token::kStatic, pattern.substr(i, end - i)});
      i = end;
    }
  }
  return out;
}

// Returns the node where `text` ends, growing or splitting edges on the way. With "/users"
// present, adding "/upload" shares two bytes: a new node "/u" takes the old one, cut to "sers", as
// a child, and the next round adds "pload" beside it.
Node* InsertStatic(Node* n, std::string_view text) {
  while (!text.empty()) {
    auto it = std::find_if(n->statics.begin(), n->statics.end(),
                           [&](const auto& c) { return c->label.front() == text.front(); });
    if (it == n->statics.end()) {
      n->statics.push_back(std::make_unique<Node>());
      n->statics.back()->label = text;
      return n->statics.back().get();
    }
    Node* child = it->get();
    std::size_t k = 0;
    while (k < child->label.size() && k < text.size() && child->label[k] == text[k]) ++k;
    if (k < child->label.size()) {
      auto mid = std::make_unique<Node>();
      mid->label = child->label.substr(0, k);
      child->label.erase(0, k);
      // The old node moves below `mid` before `mid` takes over its slot. Its children and
      // endpoints move with it, so routes added earlier stay reachable.
      mid->statics.push_back(std::move(*it));
      *it = std::move(mid);
      child = it->get();
    }
    n = child;
    text.remove_prefix(k);
  }
  return n;
}

// One lookup: the values collected on the current branch and the methods of every route
// whose path matched on the branches tried so far.
struct Search {
  explicit Search(int m) : method(m) {}
  int method;
  // Views into the path being searched, valid only as long as that path is unchanged.
  std::array<std::string_view, kMaxParams> values;
  std::size_t count = 0;
  std::uint16_t allowed = 0;
};

// A node without the method is not the end of the search: its methods are noted for "Allow" and
// the caller goes on. With GET "/a/b" and POST "/a/{x}", a POST to "/a/b" still reaches the second
// route.
const Endpoint* Accept(const Node& n, Search& s) {
  if (n.methods & (1u << s.method)) return &n.endpoints[s.method];
  s.allowed |= n.methods;
  return nullptr;
}

// Searches depth first. Each branch that fails takes back the value it added, so on success
// `values` holds those of the winning branch in pattern order.
const Endpoint* Find(const Node& n, std::string_view rest, Search& s) {
  // With nothing left the parameter child is skipped, so a parameter cannot be empty at the end of
  // a path; the catch-all below is still tried.
  if (rest.empty()) {
    if (auto* e = Accept(n, s)) return e;
  } else {
    for (const auto& c : n.statics) {
      if (c->label.front() != rest.front()) continue;
      if (rest.starts_with(c->label)) {
        if (auto* e = Find(*c, rest.substr(c->label.size()), s)) return e;
      }
      // Siblings begin with distinct bytes, so no other static child can match.
      break;
    }
    if (n.param) {
      // Without a further '/' the value takes all that is left; "7/edit" gives "7" and goes on
      // with "/edit".
      auto end = std::min(rest.find('/'), rest.size());
      s.values[s.count++] = rest.substr(0, end);
      if (auto* e = Find(*n.param, rest.substr(end), s)) return e;
      --s.count;
    }
  }
  if (n.catch_all) {
    s.values[s.count++] = rest;
    // A '*' ends its pattern, so this node has no children and needs no deeper search.
    if (auto* e = Accept(*n.catch_all, s)) return e;
    --s.count;
  }
  return nullptr;
}

// The result may point into the request, so r.route_path must not change while it or values cut
// from it are in use.
std::string_view RoutePathOf(const Request& r) {
  std::string_view p = r.route_path;
  if (p.empty()) {
    p = IsCanonicalPathEncoding(r.raw_path, r.path) ? std::string_view(r.path)
                                                    : std::string_view(r.raw_path);
  }
  return p.empty() ? std::string_view("/") : p;
}

void MethodNotAllowed(ResponseWriter& w, std::uint16_t allowed) {
  for (std::size_t i = 0; i < kMethods.size(); ++i) {
    if (allowed & (1u << i)) w.Header().Add("Allow", kMethods[i]);
  }
  w.WriteHeader(405);
}

}  // namespace

struct Router::State {
  Node root;
  std::vector<Middleware> layers;
  // Captures the State's own address, so a State must stay where it was created; the routers share
  // it by pointer.
  Handler chain;  // the layers around Dispatch
  bool has_routes = false;
  std::vector<std::shared_ptr<State>> mounted;  // routers mounted as routers

  // Calls f(endpoint, method index) for every registered endpoint of the tree below n.
  template <typename F>
  static void EachEndpoint(Node& n, const F& f) {
    for (std::size_t m = 0; m < kMethods.size(); ++m) {
      if (n.methods & (1u << m)) f(n.endpoints[m], m);
    }
    for (auto& c : n.statics) EachEndpoint(*c, f);
    if (n.param) EachEndpoint(*n.param, f);
    if (n.catch_all) EachEndpoint(*n.catch_all, f);
  }

  // A sub-router's root "/" takes the prefix itself: the mount hands both "/painel" and
  // "/painel/" to it, and its pattern reads as the route's address, "/painel".
  void Prefix(std::string_view prefix) {
    EachEndpoint(root, [&](Endpoint& e, std::size_t) {
      if (e.pattern == "/" && !prefix.empty()) e.pattern.clear();
      e.pattern.insert(0, prefix);
    });
    for (auto& m : mounted) m->Prefix(prefix);
  }

  void CollectPatterns(std::vector<RoutePattern>& out) {
    EachEndpoint(root, [&](Endpoint& e, std::size_t m) {
      if (e.passes_on) return;
      // Methods registered under the same pattern are gathered into one entry.
      auto it = std::find_if(out.begin(), out.end(),
                             [&](const RoutePattern& p) { return p.pattern == e.pattern; });
      if (it == out.end()) it = out.insert(out.end(), RoutePattern{e.pattern, {}});
      it->methods.push_back(kMethods[m]);
    });
    for (auto& sub : mounted) sub->CollectPatterns(out);
  }

  void Rebuild() {
    // Starts again from bare Dispatch, so every call invokes all the middleware functions anew,
    // not just the latest.
    chain = [this](ResponseWriter& w, Request& r) { Dispatch(w, r); };
    // Wrapping from the last layer to the first leaves the first one added outermost.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) chain = (*it)(std::move(chain));
  }

  void Add(int method, std::string_view pattern, Handler h, Execution where, bool passes_on = false,
           std::shared_ptr<const void> sub = nullptr) {
    Node* n = &root;
    std::vector<std::string> names;
    for (const Token& t : Tokenize(pattern)) {
      switch (t.kind) {
        case Token::kStatic:
          n = InsertStatic(n, t.text);
          break;
        case Token::kParam:
          if (!n->param) n->param = std::make_unique<Node>();
          n = n->param.get();
          names.emplace_back(t.text);
          break;
        case Token::kCatchAll:
          if (!n->catch_all) n->catch_all = std::make_unique<Node>();
          n = n->catch_all.get();
          names.emplace_back(t.text);
          break;
      }
    }
    if (names.size() > kMaxParams) {
      throw std::logic_error("router: too many parameters: " + std::string(pattern));
    }
    // Registering the same method at the same node again replaces the earlier endpoint, parameter
    // names included.
    n->endpoints[method] = Endpoint{std::move(h), std::move(names), std::string(pattern), passes_on,
                                    where,        std::move(sub)};
    n->methods |= static_cast<std::uint16_t>(1u << method);
    has_routes = true;
  }

  Execution ExecutionOf(std::string_view path, int method) const {
    Search s(method);
    const Endpoint* e = Find(root, path, s);
    // No endpoint means the router answers by itself, which needs no worker.
    if (!e) return Execution::kInline;
    if (!e->sub) return e->execution;
    // The remainder the pass-on hands to the router below (see Mount).
    std::string rest = "/";
    if (!e->param_names.empty() && e->param_names.back() == "*") rest += s.values[s.count - 1];
    return static_cast<const State*>(e->sub.get())->ExecutionOf(rest, method);
  }

  // The pattern of the endpoint that takes `method` at `path`, through routers mounted as
  // routers; nullptr when none does.
  const std::string* PatternOf(std::string_view path, int method) const {
    Search s(method);
    const Endpoint* e = Find(root, path, s);
    if (!e) return nullptr;
    if (!e->sub) return e->passes_on ? nullptr : &e->pattern;
    std::string rest = "/";
    if (!e->param_names.empty() && e->param_names.back() == "*") rest += s.values[s.count - 1];
    return static_cast<const State*>(e->sub.get())->PatternOf(rest, method);
  }

  void Dispatch(ResponseWriter& w, Request& r) const {
    int method = MethodIndex(r.method);
    if (method < 0) {
      // Clears the pattern an outer router's pass-on may have set, since no route takes this
      // request.
      r.route_pattern = {};
      w.WriteHeader(405);
      return;
    }
    Search s(method);
    const Endpoint* e = Find(root, RoutePathOf(r), s);
    r.route_pattern = e ? std::string_view(e->pattern) : std::string_view();
    if (!e) {
      // A non-zero mask means some route matched the path but not the method.
      if (s.allowed) {
        MethodNotAllowed(w, s.allowed);
      } else {
        NotFound(w, r);
      }
      return;
    }
    for (std::size_t i = 0; i < s.count; ++i) {
      // Copies the values before the handler runs, because a pass-on replaces r.route_path, into
      // which these views may point.
      r.params.emplace_back(e->param_names[i], s.values[i]);
    }
    e->handler(w, r);
  }
};

// Gives a router without layers a chain too, since Serve calls it unconditionally.
Router::Router() : state_(std::make_shared<State>()) { state_->Rebuild(); }

void Router::Use(Middleware layer) {
  if (layered_) {
    inline_layers_.push_back(std::move(layer));
    return;
  }
  if (state_->has_routes) throw std::logic_error("router: layers must come before routes");
  state_->layers.push_back(std::move(layer));
  state_->Rebuild();
}

Handler Router::Layered(Handler h) const {
  // Goes backwards so the first layer listed sees the request first.
  for (auto it = inline_layers_.rbegin(); it != inline_layers_.rend(); ++it) {
    h = (*it)(std::move(h));
  }
  return h;
}

void Router::Handle(std::string_view method, std::string_view pattern, Handler h, Execution where) {
  int m = MethodIndex(method);
  if (m < 0) throw std::logic_error("router: unknown method " + std::string(method));
  state_->Add(m, pattern, Layered(std::move(h)), where);
}

void Router::HandleAll(std::string_view pattern, Handler h, Execution where) {
  // Layers are applied once, and the result is copied to each method.
  Handler layered = Layered(std::move(h));
  for (std::size_t m = 0; m < kMethods.size(); ++m) {
    state_->Add(static_cast<int>(m), pattern, layered, where);
  }
}

void Router::Route(std::string_view prefix, const std::function<void(Router&)>& fill) {
  Router sub;
  fill(sub);
  Mount(prefix, sub);
}

void Router::Mount(std::string_view prefix, const Router& sub) {
  // Cuts trailing slashes so that "/api/" and "/users" join as "/api/users".
  std::string p(prefix);
  while (!p.empty() && p.back() == '/') p.pop_back();
  sub.state_->Prefix(p);
  state_->mounted.push_back(sub.state_);
  MountHandler(prefix, sub.AsHandler(), sub.state_);
}

std::vector<Router::RoutePattern> Router::Patterns() const {
  std::vector<RoutePattern> out;
  state_->CollectPatterns(out);
  return out;
}

void Router::PassOn(std::string_view pattern, Handler h, const std::shared_ptr<State>& sub) {
  Handler layered = Layered(std::move(h));
  for (std::size_t m = 0; m < kMethods.size(); ++m) {
    // The kWorker here counts only when `sub` is null; otherwise ExecutionOf asks the inner
    // router.
    state_->Add(static_cast<int>(m), pattern, layered, Execution::kWorker, true, sub);
  }
}

void Router::Mount(std::string_view prefix, Handler h) { MountHandler(prefix, std::move(h), {}); }

void Router::MountHandler(std::string_view prefix, Handler h, const std::shared_ptr<State>& sub) {
  // One handler object is shared by the pass-ons of all patterns and methods.
  auto shared = std::make_shared<const Handler>(std::move(h));
  auto at_root = [shared](ResponseWriter& w, Request& r) {
    r.route_path = "/";
    (*shared)(w, r);
  };
  std::string p(prefix);
  if (p.empty() || p.back() != '/') {
    if (!p.empty()) PassOn(p, at_root, sub);
    PassOn(p + "/", at_root, sub);
    p += '/';
  }
  PassOn(
      p + "*",
      [shared](ResponseWriter& w, Request& r) {
        std::string next = "/";
        // Param searches from the back, so in nested mounts this finds the '*' value just added,
        // not an outer router's.
        next += r.Param("*");
        r.route_path = std::move(next);
        (*shared)(w, r);
      },
      sub);
}

Router Router::With(std::vector<Middleware> layers) const {
  // The copy shares the route tree but has its own layer list; layers it already had stay outside
  // the new ones.
  Router variant = *this;
  variant.layered_ = true;
  for (auto& l : layers) variant.inline_layers_.push_back(std::move(l));
  return variant;
}

Handler Router::AsHandler() const {
  // Holds the state itself, so the handler keeps working after the Router is gone; Route relies on
  // this for its local sub-router.
  return [state = state_](ResponseWriter& w, Request& r) { state->chain(w, r); };
}

void Router::Serve(ResponseWriter& w, Request& r) const { state_->chain(w, r); }

Execution Router::ExecutionOf(const Request& r) const {
  int method = MethodIndex(r.method);
  if (method < 0) return Execution::kInline;
  return state_->ExecutionOf(RoutePathOf(r), method);
}

std::string_view Router::PatternAt(const Request& r) const {
  const std::string_view path = RoutePathOf(r);
  const int own = MethodIndex(r.method);
  if (own >= 0) {
    if (const std::string* p = state_->PatternOf(path, own)) return *p;
  }
  for (std::size_t m = 0; m < kMethods.size(); ++m) {
    if (static_cast<int>(m) == own) continue;
    if (const std::string* p = state_->PatternOf(path, static_cast<int>(m))) return *p;
  }
  return {};
}

}  // namespace http
