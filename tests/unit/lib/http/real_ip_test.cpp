/*
 * Checks when the RealIP layer replaces a request's remote address and https flag with what proxy
 * headers claim. The connecting address must first lie in the networks given to the layer;
 * otherwise the headers have no effect. Through builds a request, sends it through the layer and
 * returns what the inner handler saw, and the tests compare that with the address they connected
 * from.
 */
#include "lib/http/real_ip.hpp"

#include <gtest/gtest.h>

#include <string>

#include "lib/http/testing/recorder.hpp"

namespace {

struct Seen {
  std::string remote_addr;
  bool https = false;
};

Seen Through(const http::IPNetworks& trusted, std::string_view conn,
             std::initializer_list<std::pair<std::string_view, std::string_view>> headers) {
  http::Request r;
  r.remote_addr = conn;
  for (auto [k, v] : headers) r.headers.Add(k, v);
  Seen seen;
  // The lambda holds a reference to the local seen, which is sound because h runs and finishes
  // before Through returns. The values are copied out, as the request does not outlive the call.
  auto h = http::RealIP(trusted)([&](http::ResponseWriter&, http::Request& req) {
    seen = {req.remote_addr, req.https};
  });
  http::testing::ResponseRecorder w;
  h(w, r);
  return seen;
}

// True-Client-IP comes before X-Real-IP, and that before X-Forwarded-For, of which the part up to
// the first comma counts. When the chosen text is not a plain address, zone suffix included, the
// connection's address stays, port and all.
TEST(RealIP, FirstNonEmptyHeaderDecidesFromATrustedPeer) {
  struct Case {
    std::string_view true_client, real, forwarded, want;
  };
  const auto trusted = *http::IPNetworks::Parse("192.0.2.0/24");
  const std::string_view conn = "192.0.2.1:5555";
  for (auto c : {
           Case{"", "", "203.0.113.7, 10.0.0.1", "203.0.113.7"},
           Case{"", "", "203.0.113.7 , 10.0.0.1", conn},  // untrimmed: the blank spoils it
           Case{"", "", " 203.0.113.7", conn},
           Case{"bogus", "198.51.100.2", "", conn},  // no falling back to the next header
           Case{"2001:db8::1", "198.51.100.2", "", "2001:db8::1"},
           Case{"", "198.51.100.2", "203.0.113.7", "198.51.100.2"},
           Case{"", "fe80::1%eth0", "", conn},
           Case{"", "", "", conn},
       }) {
    std::initializer_list<std::pair<std::string_view, std::string_view>> hs = {
        {"True-Client-IP", c.true_client}, {"X-Real-IP", c.real}, {"X-Forwarded-For", c.forwarded}};
    EXPECT_EQ(Through(trusted, conn, hs).remote_addr, c.want)
        << c.true_client << "|" << c.real << "|" << c.forwarded;
  }
}

// The forged list fills every header the layer reads here, so any leak would change the address or
// set https.
TEST(RealIP, AnUntrustedPeerIsTheClientWhateverItClaims) {
  const std::initializer_list<std::pair<std::string_view, std::string_view>> forged = {
      {"True-Client-IP", "203.0.113.1"},
      {"X-Real-IP", "203.0.113.2"},
      {"X-Forwarded-For", "203.0.113.3"},
      {"X-Forwarded-Proto", "https"}};
  const auto lo = http::IPNetworks::Loopback();
  for (std::string_view conn : {"192.0.2.1:5555", "[2001:db8::1]:443", "198.51.100.9"}) {
    Seen s = Through(lo, conn, forged);
    EXPECT_EQ(s.remote_addr, conn);
    EXPECT_FALSE(s.https) << conn;
  }
  EXPECT_EQ(Through(lo, "[::1]:40000", forged).remote_addr, "203.0.113.1");
  EXPECT_EQ(Through(lo, "[::ffff:127.0.0.1]:40000", forged).remote_addr, "203.0.113.1");
  EXPECT_EQ(Through(lo, "127.0.0.1:40000", forged).remote_addr, "203.0.113.1");
  EXPECT_EQ(Through(*http::IPNetworks::Parse(""), "127.0.0.1:1", forged).remote_addr,
            "127.0.0.1:1");
}

TEST(RealIP, HTTPSOnlyWhenTheTrustedProxySaysSo) {
  struct Case {
    std::string_view proto;
    bool https;
  };
  const auto lo = http::IPNetworks::Loopback();
  // The scheme is compared without regard to case and blanks around it are dropped, unlike in the
  // address list above. It must match as a whole, so "httpsx" is no https.
  for (auto c :
       {Case{"https", true}, Case{"HTTPS", true}, Case{" https ", true},
        Case{"https, http", true},  // the first proxy's view of the client counts
        Case{"http, https", false}, Case{"http", false}, Case{"httpsx", false}, Case{"", false}}) {
    EXPECT_EQ(Through(lo, "127.0.0.1:1", {{"X-Forwarded-Proto", c.proto}}).https, c.https)
        << c.proto;
  }
}

}  // namespace
