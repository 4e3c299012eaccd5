/*
 * Checks how the service tells requests sent from its own pages from those another site makes a
 * browser send. The first table calls OrigemPropria directly with an Origin or Referer value and
 * the host the request was addressed to. The second puts a handler behind OrigemPropriaMiddleware
 * and watches whether a request reaches it, so it covers which methods are checked and what the
 * refusal looks like.
 */
#include "internal/uzonps/painel/origem.hpp"

#include <gtest/gtest.h>

#include "lib/http/testing/recorder.hpp"

namespace {

TEST(OrigemPropria, OnlyTheHostTheClientAddressed) {
  struct Case {
    std::string_view origem;
    // True when origem is a Referer, which may carry a path and query; an Origin value with a path
    // is refused.
    bool referer;
    std::string_view host, forwarded;
    bool want;
  };
  for (const Case& c : {
           // A scheme's default port counts as no port, so https with :443 matches a bare host,
           // and http without a port matches nps.example:80.
           Case{"http://nps.example:8080", false, "nps.example:8080", "", true},
           Case{"https://NPS.example", false, "nps.example", "", true},
           Case{"https://nps.example:443", false, "nps.example", "", true},
           Case{"http://nps.example", false, "nps.example:80", "", true},
           Case{"http://[::1]:8080", false, "[::1]:8080", "", true},
           // A proxy that passes on the bare host name ($host) drops the public port.
           Case{"http://nps.example:8443", false, "nps.example", "", true},
           Case{"https://nps.example", false, "10.0.0.5:8081", "nps.example", true},
           Case{"http://nps.example:8080/painel/login?x=1", true, "nps.example:8080", "", true},
           Case{"http://nps.example:8081", false, "nps.example:8080", "", false},
           Case{"https://evil.example", false, "nps.example", "", false},
           Case{"http://nps.example.evil.example", false, "nps.example", "", false},
           Case{"http://evilnps.example", false, "nps.example", "", false},
           Case{"null", false, "nps.example", "", false},
           Case{"ftp://nps.example", false, "nps.example", "", false},
           Case{"http://nps.example/painel", false, "nps.example", "", false},  // not an origin
           Case{"http://evil@nps.example/", true, "nps.example", "", false},
           Case{"http://nps.example:80x", false, "nps.example", "", false},
           Case{"nps.example", false, "nps.example", "", false},
           Case{"http://", false, "", "", false},
       }) {
    EXPECT_EQ(uzonps::OrigemPropria(c.origem, c.referer, {c.host, c.forwarded}), c.want)
        << c.origem << " at " << c.host;
  }
}

TEST(OrigemPropriaMiddleware, RefusesForeignPostsAndPassesReads) {
  struct Case {
    std::string_view method, header, value;
    int want;
  };
  for (const Case& c : {
           Case{"POST", "Origin", "https://evil.example", 403},
           Case{"POST", "Referer", "https://evil.example/x", 403},
           Case{"PATCH", "Origin", "null", 403},
           Case{"POST", "Origin", "http://nps.example", 200},
           Case{"POST", "", "", 200},  // not a browser: nothing to tell
           Case{"GET", "Origin", "https://evil.example", 200},
       }) {
    // Shows that a refusal stops the request before the wrapped handler, which the status alone
    // would not prove.
    bool reached = false;
    auto h = uzonps::OrigemPropriaMiddleware([&](http::ResponseWriter& w, http::Request&) {
      reached = true;
      w.WriteHeader(200);
    });
    http::Request r;
    r.method = std::string(c.method);
    r.host = "nps.example";
    // An empty header name leaves the request with neither Origin nor Referer.
    if (!c.header.empty()) r.headers.Set(c.header, c.value);
    http::testing::ResponseRecorder w;
    h(w, r);
    EXPECT_EQ(w.Status(), c.want) << c.method << " " << c.value;
    EXPECT_EQ(reached, c.want == 200) << c.method << " " << c.value;
    if (c.want == 403) {
      EXPECT_EQ(w.Body(), "origem recusada");
    }
  }
}

}  // namespace
