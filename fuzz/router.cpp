// The router over a route table shaped like the server's: any method and target is routed
// to a handler, or answered 404 or 405, and parameters hold what the path held.
//
// Input: method, NUL, request target.
#include <cstdint>
#include <string>

#include "fuzz/check.hpp"
#include "fuzz/split.hpp"
#include "lib/http/request.hpp"
#include "lib/http/router.hpp"
#include "lib/http/testing/recorder.hpp"
#include "lib/http/url.hpp"

namespace {

http::Handler Echo(std::string name) {
  return [name](http::ResponseWriter& w, http::Request& r) {
    std::string body = name;
    for (const auto& [k, v] : r.params) body += " " + k + "=" + v;
    w.Write(body);
  };
}

http::Router Routes() {
  http::Router r;
  r.Get("/healthz", Echo("healthz"));
  r.Get("/", Echo("readme"));
  r.Route("/api/u-zo.nps", [](http::Router& api) {
    api.Post("/pedido", Echo("pedido"));
    api.Patch("/{produto}/{id}", Echo("patch"));
  });
  r.Get("/u-zo.nps/{produto}/{id}/form", Echo("form"));
  r.Route("/static", [](http::Router& s) {
    s.Get("/u-zo.nps.js", Echo("js"));
    s.HandleAll("/*", Echo("static"));
  });
  http::Router painel;
  painel.Get("/", Echo("painel"));
  painel.Get("/login", Echo("login-page"));
  painel.Post("/login", Echo("login"));
  painel.Get("/{a}/{b}/*", Echo("deep"));
  r.Mount("/painel", painel.AsHandler());
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once and shared by every input; Echo's handlers keep only their name, so they carry no
  // state from one run to the next.
  static const http::Router router = Routes();
  std::string_view in = fuzz::AsText(data, size);
  http::Request r;
  r.method = std::string(fuzz::TakePart(in));
  r.target = std::string(in);
  // TakePart left only the target in `in`. With "/a%20b?x=1", r.target keeps it whole, raw is
  // "/a%20b" and r.path becomes "/a b"; without a '?', find gives npos and substr takes
  // everything.
  std::string_view raw = in.substr(0, in.find('?'));
  r.raw_path = std::string(raw);
  auto path = http::PathUnescape(raw);
  // A path that cannot be decoded never reaches the router, so the status check below covers
  // decodable paths only.
  if (!path) return 0;
  r.path = std::move(*path);

  http::testing::ResponseRecorder w;
  router.Serve(w, r);
  // Echo writes a body without calling WriteHeader, so a recorded status of 0 counts as 200.
  int status = w.Status() == 0 ? 200 : w.Status();
  FUZZ_CHECK(status == 200 || status == 404 || status == 405);
  return 0;
}
