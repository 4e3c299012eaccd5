#include "lib/http/real_ip.hpp"

#include <gtest/gtest.h>

#include <string>

#include "lib/http/testing/recorder.hpp"

namespace {

TEST(RealIP, FirstNonEmptyHeaderDecides) {
  struct Case {
    std::string_view true_client, real, forwarded, want;
  };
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
    http::Request r;
    r.remote_addr = conn;
    if (!c.true_client.empty()) r.headers.Set("True-Client-IP", c.true_client);
    if (!c.real.empty()) r.headers.Set("X-Real-IP", c.real);
    if (!c.forwarded.empty()) r.headers.Set("X-Forwarded-For", c.forwarded);
    std::string seen;
    auto h =
        http::RealIP()([&](http::ResponseWriter&, http::Request& req) { seen = req.remote_addr; });
    http::testing::ResponseRecorder w;
    h(w, r);
    EXPECT_EQ(seen, c.want) << c.true_client << "|" << c.real << "|" << c.forwarded;
  }
}

}  // namespace
