/*
 * Tests the same-origin check at two levels. OrigemPropria compares the text of an Origin or
 * Referer with the scheme and host of the connection and answers yes or no. The middleware decides
 * when that question is asked: it looks at the method and the headers, answers 403 itself or calls
 * the handler it wraps. Both tests are tables, and a row holds the complete input of one call.
 */
#include "internal/uzonps/painel/origem.hpp"

#include <gtest/gtest.h>

#include "lib/http/testing/recorder.hpp"

namespace {

TEST(OrigemPropria, OnlyTheHostTheClientAddressed) {
  struct Case {
    std::string_view origem;
    // A Referer is a full URL, so its path and query are ignored; the same text given as an Origin
    // is refused, as an Origin ends after the host and port.
    bool referer, https;
    std::string_view host, forwarded;
    bool want;
  };
  for (const Case& c : {
           Case{"http://nps.example:8080", false, false, "nps.example:8080", "", true},
           Case{"https://NPS.example", false, true, "nps.example", "", true},
           Case{"https://nps.example:443", false, true, "nps.example", "", true},
           Case{"http://nps.example", false, false, "nps.example:80", "", true},
           Case{"http://[::1]:8080", false, false, "[::1]:8080", "", true},
           // A proxy that passes on the bare host name ($host) drops the public port.
           Case{"http://nps.example:8443", false, false, "nps.example", "", true},
           Case{"https://nps.example", false, true, "10.0.0.5:8081", "nps.example", true},
           Case{"http://nps.example:8080/painel/login?x=1", true, false, "nps.example:8080", "",
                true},
           Case{"http://nps.example:8081", false, false, "nps.example:8080", "", false},
           Case{"https://evil.example", false, true, "nps.example", "", false},
           Case{"http://nps.example.evil.example", false, false, "nps.example", "", false},
           Case{"http://evilnps.example", false, false, "nps.example", "", false},
           Case{"null", false, false, "nps.example", "", false},
           Case{"ftp://nps.example", false, false, "nps.example", "", false},
           Case{"http://nps.example/painel", false, false, "nps.example", "",
                false},  // not an origin
           Case{"http://evil@nps.example/", true, false, "nps.example", "", false},
           Case{"http://nps.example:80x", false, false, "nps.example", "", false},
           Case{"nps.example", false, false, "nps.example", "", false},
           Case{"http://", false, false, "", "", false},
           // The scheme is the connection's: https only when a trusted proxy said so.
           Case{"https://nps.example", false, false, "nps.example", "", false},
           Case{"http://nps.example", false, true, "nps.example", "", false},
           Case{"https://nps.example/painel", true, false, "nps.example", "", false},
       }) {
    // The inner braces fill the hosts by position, the addressed one first and the forwarded one
    // second.
    EXPECT_EQ(uzonps::OrigemPropria(c.origem, c.referer, c.https, {c.host, c.forwarded}), c.want)
        << c.origem << " at " << c.host;
  }
}

TEST(OrigemPropriaMiddleware, RefusesForeignPostsAndPassesReads) {
  struct Header {
    std::string_view name, value;
  };
  struct Case {
    std::string_view method;
    std::initializer_list<Header> headers;
    bool https;
    int want;
  };
  // A Sec-Fetch-Site of cross-site refuses the request even when the Origin matches, and same-site
  // is not enough either, since it covers sister hosts. A GET passes whatever its headers say.
  // With the same Origin, the https flag alone turns 200 into 403 and back.
  for (const Case& c : {
           Case{"POST", {{"Origin", "https://evil.example"}}, false, 403},
           Case{"POST", {{"Referer", "https://evil.example/x"}}, false, 403},
           Case{"PATCH", {{"Origin", "null"}}, false, 403},
           Case{"POST", {{"Origin", "http://nps.example"}}, false, 200},
           Case{"POST", {}, false, 200},  // not a browser: nothing to tell
           Case{"GET", {{"Origin", "https://evil.example"}}, false, 200},
           // Fetch metadata speaks even without Origin or Referer.
           Case{"POST", {{"Sec-Fetch-Site", "cross-site"}}, false, 403},
           Case{"POST", {{"Sec-Fetch-Site", "same-site"}}, false, 403},
           Case{"POST",
                {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://nps.example"}},
                false,
                403},
           Case{"POST", {{"Sec-Fetch-Site", "same-origin"}}, false, 200},
           Case{"POST", {{"Sec-Fetch-Site", "none"}}, false, 200},
           Case{"POST",
                {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://nps.example"}},
                false,
                200},
           Case{"GET", {{"Sec-Fetch-Site", "cross-site"}}, false, 200},
           // An Origin of another scheme than the connection's.
           Case{"POST", {{"Origin", "https://nps.example"}}, false, 403},
           Case{"POST", {{"Origin", "https://nps.example"}}, true, 200},
           Case{"POST", {{"Origin", "http://nps.example"}}, true, 403},
       }) {
    // Kept apart from the status: a middleware that ran the handler and then answered 403 would
    // show the right code after the change was already made.
    bool reached = false;
    auto h = uzonps::OrigemPropriaMiddleware([&](http::ResponseWriter& w, http::Request&) {
      reached = true;
      w.WriteHeader(200);
    });
    http::Request r;
    r.method = std::string(c.method);
    // The host is the same in all rows, so the headers, the method and the https flag decide the
    // outcome.
    r.host = "nps.example";
    r.https = c.https;
    // Gathers the method and headers as text, because the row itself cannot be printed when a
    // check fails.
    std::string what(c.method);
    for (const Header& h : c.headers) {
      r.headers.Set(h.name, h.value);
      what += " " + std::string(h.name) + ": " + std::string(h.value);
    }
    http::testing::ResponseRecorder w;
    h(w, r);
    EXPECT_EQ(w.Status(), c.want) << what;
    EXPECT_EQ(reached, c.want == 200) << what;
    if (c.want == 403) {
      EXPECT_EQ(w.Body(), "origem recusada");
    }
  }
}

}  // namespace
