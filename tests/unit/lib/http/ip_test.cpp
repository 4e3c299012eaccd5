/*
 * Checks the helpers that recognise a bare IP address, split a host from its port and pull the
 * address out of either form. Each runs on literal strings, with refused input next to accepted
 * input.
 */
#include "lib/http/ip.hpp"

#include <gtest/gtest.h>

TEST(IsIP, AcceptsPlainAddressesOnly) {
  struct Case {
    std::string_view in;
    bool want;
  };
  for (auto [in, want] :
       {Case{"203.0.113.7", true}, Case{"::1", true}, Case{"2001:db8::1", true},
        Case{"fe80::1%eth0", false}, Case{" 203.0.113.7", false}, Case{"203.0.113.7 ", false},
        Case{"bogus", false}, Case{"", false}, Case{"1.2.3", false}, Case{"01.2.3.4", false}}) {
    EXPECT_EQ(http::IsIP(in), want) << in;
  }
}

TEST(SplitHostPort, SplitsBracketedAndPlainForms) {
  auto v4 = http::SplitHostPort("192.0.2.7:443");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->first, "192.0.2.7");
  auto v6 = http::SplitHostPort("[2001:db8::1]:443");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->first, "2001:db8::1");
  // Without a port there is nothing to split, and the colons of an unbracketed "::1" do not count
  // as a port separator.
  EXPECT_FALSE(http::SplitHostPort("10.0.0.5"));
  EXPECT_FALSE(http::SplitHostPort("::1"));
}

TEST(BareIP, KeepsTheAddressAsWrittenOrNothing) {
  struct Case {
    std::string_view in, want;
  };
  // Brackets are accepted only together with a port, so "[::1]" alone gives an empty result, as
  // does a host name.
  for (auto [in, want] : {
           Case{"127.0.0.1:80", "127.0.0.1"},
           Case{"[::1]:5555", "::1"},
           Case{"10.0.0.5", "10.0.0.5"},
           Case{"2001:DB8::1", "2001:DB8::1"},  // kept as written, not re-formatted
           Case{"[2001:db8:0:0::1]:1", "2001:db8:0:0::1"},
           Case{"fe80::1%eth0", ""},
           Case{"[fe80::1%eth0]:80", ""},
           Case{"[::1]", ""},
           Case{"localhost:80", ""},
           Case{"", ""},
       }) {
    EXPECT_EQ(http::BareIP(in), want) << in;
  }
}
