/*
 * Checks http::Router: which route takes a request, what is answered when none does, and how
 * sub-routers, mounts and middleware combine. Most tests register handlers that write their own
 * name and parameters, send a request through Serve and compare the recorded body, which shows
 * both the route chosen and the values captured. Others ask the router where a handler would run
 * or which pattern is at a path, without serving anything.
 */
#include "lib/http/router.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/http/testing/recorder.hpp"
#include "lib/http/url.hpp"

namespace {

using http::Request;
using http::ResponseWriter;
using http::testing::ResponseRecorder;

// A request as the server hands it over: `target` is the raw path, decoded into path.
Request Req(std::string method, std::string raw_path) {
  Request r;
  r.method = std::move(method);
  // Decoding comes before the move below, which leaves raw_path without its text. value() throws
  // on a malformed escape, so a bad path in a test does not go unnoticed.
  r.path = http::PathUnescape(raw_path).value();
  r.raw_path = std::move(raw_path);
  r.target = r.raw_path;
  return r;
}

// A handler that answers its name and the parameters it saw: "name a=1 b=2".
http::Handler Named(std::string name) {
  // The name is captured by value because the handler outlives this call. Parameters are written
  // in the order the router stored them, so the tests also pin that order.
  return [name](ResponseWriter& w, Request& r) {
    std::string out = name;
    for (const auto& [k, v] : r.params) out += " " + k + "=" + v;
    (void)w.Write(out);
  };
}

ResponseRecorder Serve(const http::Router& router, std::string method, std::string raw_path) {
  ResponseRecorder w;
  Request r = Req(std::move(method), std::move(raw_path));
  router.Serve(w, r);
  return w;
}

// The views own no text, so the recorder has to outlive them. A temporary one inside EXPECT_EQ
// lives until the comparison is done.
std::vector<std::string_view> Allow(const ResponseRecorder& w) { return w.Sent().Values("Allow"); }

TEST(Router, StaticBeforeParameterBeforeCatchAllWithBacktracking) {
  http::Router r;
  r.Get("/a/b", Named("static"));
  r.Get("/a/b/d", Named("static-d"));
  r.Get("/a/{x}", Named("param"));
  r.Get("/a/{x}/c", Named("param-c"));
  r.Get("/a/*", Named("catch"));
  r.Get("/{produto}/{id}/form", Named("form"));

  struct Case {
    std::string path, want;
  };
  // "/a/b/e" goes through every stage: static /a/b has no "e" below it, {x}=b has no "e" either,
  // and the catch-all takes "b/e". The x tried on the way must not remain among the parameters.
  for (const auto& c : {
           Case{"/a/b", "static"},
           Case{"/a/b/d", "static-d"},
           Case{"/a/z", "param x=z"},
           Case{"/a/b/c", "param-c x=b"},  // static /a/b fails below, backs up to {x}
           Case{"/a//c", "param-c x="},    // empty parameter when "/" follows at once
           Case{"/a/", "catch *="},        // a parameter never matches nothing at the end
           Case{"/a/b/e", "catch *=b/e"},
           Case{"/p/1/form", "form produto=p id=1"},
       }) {
    auto w = Serve(r, "GET", c.path);
    EXPECT_EQ(w.Status(), 200) << c.path;
    EXPECT_EQ(w.Body(), c.want) << c.path;
  }
}

TEST(Router, ParameterWithNothingLeftIsNotFound) {
  http::Router r;
  r.Get("/u/{id}", Named("u"));
  EXPECT_EQ(Serve(r, "GET", "/u/").Status(), 404);
  // The parameter ends at "/", and no route covers the slash left over.
  EXPECT_EQ(Serve(r, "GET", "/u/x/").Status(), 404);
  EXPECT_EQ(Serve(r, "GET", "/u/x").Body(), "u id=x");
}

TEST(Router, NotFoundAnswer) {
  http::Router r;
  r.Get("/healthz", Named("h"));
  auto w = Serve(r, "GET", "/nao-existe");
  EXPECT_EQ(w.Status(), 404);
  EXPECT_EQ(w.Body(), "404 page not found\n");
  EXPECT_EQ(w.Sent().Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.Sent().Get("X-Content-Type-Options"), "nosniff");
}

TEST(Router, MethodNotAllowedListsEveryMatchingMethod) {
  http::Router r;
  r.Get("/healthz", Named("h"));
  r.Post("/form", Named("post"));
  r.Patch("/form", Named("patch"));

  auto head = Serve(r, "HEAD", "/healthz");  // GET does not answer HEAD
  EXPECT_EQ(head.Status(), 405);
  EXPECT_EQ(Allow(head), (std::vector<std::string_view>{"GET"}));
  EXPECT_EQ(head.Body(), "");

  auto get = Serve(r, "GET", "/form");
  EXPECT_EQ(get.Status(), 405);
  // POST was registered first, so the list does not follow the order of registration.
  EXPECT_EQ(Allow(get), (std::vector<std::string_view>{"PATCH", "POST"}));
}

TEST(Router, UnknownMethodIs405WithoutAllow) {
  http::Router r;
  r.Get("/healthz", Named("h"));
  // Method names are case-sensitive, so "get" is as unknown as "BREW". The path does have a route,
  // yet no Allow is sent.
  for (const char* m : {"get", "BREW", ""}) {
    auto w = Serve(r, m, "/healthz");
    EXPECT_EQ(w.Status(), 405) << m;
    EXPECT_TRUE(Allow(w).empty()) << m;
    EXPECT_EQ(w.Body(), "") << m;
  }
}

TEST(Router, CatchAllAcceptingTheMethodWinsOverAMethodMismatch) {
  http::Router root;
  root.Route("/static", [](http::Router& s) {
    s.Get("/u-zo.nps.js", Named("widget"));
    s.HandleAll("/*", Named("files"));
  });
  // The mount stores the remainder under "*" even when the route inside has no wildcard of its
  // own.
  EXPECT_EQ(Serve(root, "GET", "/static/u-zo.nps.js").Body(), "widget *=u-zo.nps.js");
  // The exact route does not take HEAD, so the search goes on to the catch-all, which does, rather
  // than stopping with a 405.
  EXPECT_EQ(Serve(root, "HEAD", "/static/u-zo.nps.js").Body(),
            "files *=u-zo.nps.js *=u-zo.nps.js");  // the mount's "*", then the file server's
  // With nothing left after the prefix a single empty "*" is stored, not one for each level as
  // below.
  EXPECT_EQ(Serve(root, "GET", "/static").Body(), "files *=");
  EXPECT_EQ(Serve(root, "POST", "/static/").Body(), "files *=");
  EXPECT_EQ(Serve(root, "GET", "/static/a/b").Body(), "files *=a/b *=a/b");
}

TEST(Router, MountSeesFullPathAndRoutesOnRemainder) {
  http::Router r;
  std::vector<std::pair<std::string, std::string>> seen;
  r.Mount("/painel", [&](ResponseWriter& w, Request& req) {
    // path stays whole while route_path is what remains after the prefix, with "/" standing for an
    // empty remainder.
    seen.emplace_back(req.path, req.route_path);
    w.WriteHeader(200);
  });
  for (const char* m : {"GET", "DELETE", "TRACE"}) {
    EXPECT_EQ(Serve(r, m, "/painel/x").Status(), 200) << m;
  }
  seen.clear();
  Serve(r, "GET", "/painel");
  Serve(r, "GET", "/painel/");
  Serve(r, "GET", "/painel/debug/ip");
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"/painel", "/"}, {"/painel/", "/"}, {"/painel/debug/ip", "/debug/ip"}}));
  // The prefix has to end at a segment boundary.
  EXPECT_EQ(Serve(r, "GET", "/painelx").Status(), 404);
}

TEST(Router, TellsWhereTheHandlerForARequestRuns) {
  using http::Execution;
  http::Router r;
  // A route without this argument runs on a worker, as the POST below shows.
  r.Get("/healthz", Named("h"), Execution::kInline);
  r.Post("/healthz", Named("p"));
  r.Route("/static", [](http::Router& s) {
    s.Get("/app.js", Named("js"), Execution::kInline);
    s.HandleAll("/*", Named("files"));
  });
  http::Router panel;
  panel.Get("/", Named("panel"));
  panel.Get("/ping", Named("ping"), Execution::kInline);
  // Mounted as a Router, the panel can be asked about its own routes. The plain handler on the
  // next line cannot, so everything under it counts as worker.
  r.Mount("/painel", panel);
  r.Mount("/opaque", Named("opaque"));
  struct Case {
    const char* method;
    const char* path;
    Execution want;
  } cases[] = {
      {"GET", "/healthz", Execution::kInline},
      {"POST", "/healthz", Execution::kWorker},
      {"GET", "/static/app.js", Execution::kInline},
      {"HEAD", "/static/app.js", Execution::kWorker},  // the catch-all takes it
      {"GET", "/static/other.css", Execution::kWorker},
      {"GET", "/painel", Execution::kWorker},
      {"GET", "/painel/ping", Execution::kInline},
      {"POST", "/painel/ping", Execution::kInline},  // 405 from the panel's router
      {"GET", "/opaque/x", Execution::kWorker},
      {"GET", "/nowhere", Execution::kInline},      // 404
      {"OPTIONS", "/healthz", Execution::kInline},  // 405
      {"BREW", "/healthz", Execution::kInline},
  };
  // A request that no route takes is inline, since the router itself gives the 404 or 405. For
  // "/painel/ping" that holds across the mount too.
  for (const Case& c : cases) {
    EXPECT_EQ(r.ExecutionOf(Req(c.method, c.path)), c.want) << c.method << " " << c.path;
  }
}

TEST(Router, SubRoutersGiveTheirOwn404And405) {
  http::Router painel;
  painel.Get("/", Named("painel"));
  painel.Get("/debug/ip", Named("ip"));
  http::Router root;
  // Wrapped as a handler, the router still gives its own 404 and 405 for the paths below the
  // prefix.
  root.Mount("/painel", painel.AsHandler());
  root.Route("/api/u-zo.nps", [](http::Router& api) {
    api.Post("/pedido", Named("pedido"));
    api.Patch("/{produto}/{id}", Named("patch"));
  });
  root.Route("/u-zo.nps", [](http::Router& f) { f.Get("/{produto}/{id}/form", Named("form")); });

  EXPECT_EQ(Serve(root, "GET", "/painel").Body(), "painel");
  EXPECT_EQ(Serve(root, "GET", "/painel/").Body(), "painel");
  EXPECT_EQ(Serve(root, "GET", "/painel/debug/ip").Body(), "ip *=debug/ip");
  EXPECT_EQ(Serve(root, "GET", "/painel/nada").Status(), 404);
  EXPECT_EQ(Allow(Serve(root, "POST", "/painel/debug/ip")), (std::vector<std::string_view>{"GET"}));

  // Neither sub-router has a route for "/", so its bare prefix is not found, with or without the
  // slash.
  for (const char* p : {"/api/u-zo.nps", "/api/u-zo.nps/", "/u-zo.nps", "/u-zo.nps/"}) {
    EXPECT_EQ(Serve(root, "GET", p).Status(), 404) << p;
  }
  // "/pedido" is one segment and cannot fit "/{produto}/{id}", so PATCH is not listed.
  EXPECT_EQ(Allow(Serve(root, "GET", "/api/u-zo.nps/pedido")),
            (std::vector<std::string_view>{"POST"}));
  EXPECT_EQ(Allow(Serve(root, "GET", "/api/u-zo.nps/x/y")),
            (std::vector<std::string_view>{"PATCH"}));
  // The mount's "*" comes first, then the parameters of the inner pattern.
  EXPECT_EQ(Serve(root, "PATCH", "/api/u-zo.nps/x/y").Body(), "patch *=x/y produto=x id=y");
  EXPECT_EQ(Serve(root, "GET", "/u-zo.nps/p/1/form").Body(), "form *=p/1/form produto=p id=1");
}

TEST(Router, RoutesOnRawPathOnlyWhenNotCanonical) {
  http::Router r;
  r.Get("/{p}", Named("one"));
  r.Get("/a/b", Named("ab"));
  struct Case {
    std::string raw, want;
  };
  // A path is canonical when encoding its decoded form gives the raw path back. "/a%20b" decodes
  // to "/a b" and encodes to the same text, so p is the decoded "a b". "/a%2Fb" decodes to "/a/b",
  // which encodes differently, so the raw path is routed and p keeps its escape; otherwise it
  // would reach the "/a/b" route.
  for (const auto& c : {
           Case{"/a%2Fb", "one p=a%2Fb"},  // an encoded "/" stays one segment
           Case{"/a%20b", "one p=a b"},    // canonical: routes on the decoded path
           Case{"/%41", "one p=%41"},      // "A" need not be encoded
           Case{"/a%2fb", "one p=a%2fb"},  // lower-case hex is not canonical
           Case{"/a/b", "ab"},
       }) {
    EXPECT_EQ(Serve(r, "GET", c.raw).Body(), c.want) << c.raw;
  }

  http::Router root;
  root.Get("/", Named("root"));
  // An empty path is routed as "/".
  EXPECT_EQ(Serve(root, "GET", "").Body(), "root");
}

http::Middleware Tag(std::string tag, std::vector<std::string>& log) {
  // The log is held by reference and has to outlive every router that uses the tag. The entry is
  // made before next runs, so the log reads from the outermost layer inwards.
  return [tag, &log](http::Handler next) -> http::Handler {
    return [tag, &log, next](ResponseWriter& w, Request& r) {
      log.push_back(tag);
      next(w, r);
    };
  };
}

TEST(Router, LayersWrapRoutingInOrderAndVariantsWrapOnlyTheirRoutes) {
  std::vector<std::string> log;
  http::Router r;
  r.Use(Tag("outer", log));
  r.Use(Tag("inner", log));
  r.Get("/plain", Named("plain"));
  // With gives a variant that registers into the same routes: "/guarded" is added through it and
  // served by r. The extra layer stays with the routes added through the variant, so "/plain" does
  // not log "guard".
  http::Router guarded = r.With({Tag("guard", log)});
  guarded.Get("/guarded", Named("guarded"));

  Serve(r, "GET", "/guarded");
  EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner", "guard"}));
  log.clear();
  Serve(r, "GET", "/plain");
  EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner"}));
  log.clear();
  Serve(r, "GET", "/nowhere");  // the layers wrap routing, so they see a 404 too
  EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner"}));

  // The same call was accepted before any route was added; at this point it throws.
  EXPECT_THROW(r.Use(Tag("late", log)), std::logic_error);
}

TEST(Router, RejectsMalformedPatterns) {
  http::Router r;
  // In order: no leading "/", a "*" that is not last, text after a parameter in its segment, an
  // empty name, and a brace left open.
  for (const char* p : {"nope", "/a/*/b", "/{id}.json", "/{}", "/{open"}) {
    EXPECT_THROW(r.Get(p, Named("x")), std::logic_error) << p;
  }
  EXPECT_THROW(r.Handle("get", "/x", Named("x")), std::logic_error);
}

}  // namespace

namespace {

// The pattern a request ends at, across sub-routers and mounted routers.
TEST(Router, TellsWhichFullPatternTookTheRequest) {
  http::Router r;
  r.Get("/healthz", Named("h"));
  r.Route("/api", [](http::Router& api) { api.Patch("/{produto}/{id}", Named("patch")); });
  http::Router painel;
  painel.Get("/", Named("painel"));
  // A variant with no layers still registers into painel itself, so the route is found through the
  // mount below.
  painel.With({}).Get("/debug/ip", Named("ip"));
  r.Mount("/painel", painel);

  struct Case {
    std::string method, path, want;
  };
  for (const auto& c : {
           Case{"GET", "/healthz", "/healthz"},
           Case{"PATCH", "/api/x/y", "/api/{produto}/{id}"},
           Case{"GET", "/painel", "/painel"},  // the mount hands "/painel" over as "/"
           Case{"GET", "/painel/", "/painel"},
           Case{"GET", "/painel/debug/ip", "/painel/debug/ip"},
           Case{"GET", "/api/x/y", ""},      // 405 inside the sub-router: no route took it
           Case{"GET", "/painel/nada", ""},  // 404 inside the mounted router
           Case{"GET", "/nada", ""},
           Case{"BREW", "/healthz", ""},
       }) {
    // A new request for each case, since Serve writes route_pattern into it and an earlier value
    // could hide a miss.
    ResponseRecorder w;
    Request req = Req(c.method, c.path);
    r.Serve(w, req);
    EXPECT_EQ(req.route_pattern, c.want) << c.method << " " << c.path;
  }

  std::vector<std::string> listed;
  // Patterns reaches into sub-routers and mounted routers and gives each route its full path; the
  // panel's "/" is listed as "/painel", with no trailing slash.
  for (const auto& p : r.Patterns()) {
    std::string line = p.pattern;
    for (auto m : p.methods) line += " " + std::string(m);
    listed.push_back(line);
  }
  // Sorted so that the test does not depend on the order in which Patterns lists the routes.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"/api/{produto}/{id} PATCH", "/healthz GET",
                                              "/painel GET", "/painel/debug/ip GET"}));
}

// The route at a path whatever the method, for answers given before routing.
TEST(Router, TellsWhichRouteIsAtAPathForAnyMethod) {
  http::Router r;
  r.Get("/healthz", Named("h"));
  r.Route("/api", [](http::Router& api) {
    api.Post("/pedido", Named("pedido"));
    api.Patch("/{produto}/{id}", Named("patch"));
  });
  r.Route("/static", [](http::Router& s) {
    s.Get("/u-zo.nps.js", Named("widget"));
    s.HandleAll("/*", Named("files"));
  });
  http::Router painel;
  painel.Get("/", Named("painel"));
  r.Mount("/painel", painel);
  r.Mount("/solto", Named("solto"));

  struct Case {
    std::string method, path, want;
  };
  for (const auto& c : {
           Case{"OPTIONS", "/healthz", "/healthz"},
           Case{"OPTIONS", "/api/pedido", "/api/pedido"},
           Case{"OPTIONS", "/api/p/1", "/api/{produto}/{id}"},
           Case{"OPTIONS", "/painel", "/painel"},
           Case{"OPTIONS", "/painel/", "/painel"},
           Case{"GET", "/static/u-zo.nps.js", "/static/u-zo.nps.js"},
           Case{"OPTIONS", "/static/u-zo.nps.js", "/static/*"},  // the route OPTIONS would take
           Case{"OPTIONS", "/api/nada", ""},
           Case{"OPTIONS", "/painel/nada", ""},
           Case{"OPTIONS", "/solto/x", ""},  // a handler mounted as a handler has no routes
           Case{"BREW", "/healthz", "/healthz"},
       }) {
    Request req = Req(c.method, c.path);
    // Asked without Serve, so neither handlers nor layers run.
    EXPECT_EQ(r.PatternAt(req), c.want) << c.method << " " << c.path;
  }
}

}  // namespace
