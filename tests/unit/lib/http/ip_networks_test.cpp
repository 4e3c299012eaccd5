#include "lib/http/ip_networks.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(IPNetworks, ContainsByPrefix) {
  auto nets = http::IPNetworks::Parse("10.0.0.0/8, 192.0.2.7 2001:db8::/32,\t172.16.0.0/12");
  ASSERT_TRUE(nets) << nets.error().Message();
  struct Case {
    std::string_view ip;
    bool in;
  };
  for (auto c : {
           Case{"10.255.0.1", true},
           Case{"11.0.0.1", false},
           Case{"192.0.2.7", true},  // an address alone is a network of one
           Case{"192.0.2.8", false},
           Case{"172.31.255.255", true},
           Case{"172.32.0.0", false},
           Case{"2001:db8:ffff::1", true},
           Case{"2001:db9::1", false},
           Case{"::ffff:10.1.2.3", true},  // an IPv4-mapped address is its IPv4 address
           Case{"10.1.2.3:80", false},     // a port is not part of an address
           Case{"fe80::1%eth0", false},
           Case{"", false},
       }) {
    EXPECT_EQ(nets->Contains(c.ip), c.in) << c.ip;
  }
}

TEST(IPNetworks, LoopbackAndEmpty) {
  const auto lo = http::IPNetworks::Loopback();
  EXPECT_TRUE(lo.Contains("127.0.0.1"));
  EXPECT_TRUE(lo.Contains("127.8.9.10"));
  EXPECT_TRUE(lo.Contains("::1"));
  EXPECT_TRUE(lo.Contains("::ffff:127.0.0.1"));
  EXPECT_FALSE(lo.Contains("::2"));
  EXPECT_FALSE(lo.Contains("192.0.2.1"));

  auto none = http::IPNetworks::Parse(" , ");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->Empty());
  EXPECT_FALSE(none->Contains("127.0.0.1"));
  // ::/0 holds every IPv6 address, and so every IPv4-mapped one.
  EXPECT_TRUE(http::IPNetworks::Parse("::/0")->Contains("::ffff:8.8.8.8"));
}

TEST(IPNetworks, RefusesWhatIsNoNetworkNamingIt) {
  for (std::string_view bad :
       {"10.0.0.0/33", "::1/129", "10.0.0.0/", "10.0.0.0/8x", "10.0.0/8", "localhost",
        "10.0.0.0/-1", "10.0.0.0/99999999999999999999", "[::1]", "fe80::1%eth0"}) {
    auto r = http::IPNetworks::Parse("127.0.0.1, " + std::string(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Message(), "not an address or network: \"" + std::string(bad) + "\"");
  }
  // Bits below the prefix mean the entry is not what it looks like: 1.2.3.4/8 would trust
  // the whole of 1.0.0.0/8.
  for (std::string_view bad : {"1.2.3.4/8", "172.16.5.9/12", "2001:db8::1/32", "0.0.0.1/0"}) {
    auto r = http::IPNetworks::Parse(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Message(),
              "network with bits set below its prefix: \"" + std::string(bad) + "\"");
  }
  EXPECT_TRUE(http::IPNetworks::Parse("1.2.3.4/32, 1.2.3.0/24, 2001:db8::/32, ::/0"));
}

}  // namespace
