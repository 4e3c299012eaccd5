/*
 * Checks that ipReal takes the address from remote_addr without its port or IPv6 brackets, and
 * gives an empty text for a host name.
 */
#include "internal/uzonps/pesquisa/handlers.hpp"

#include <gtest/gtest.h>

#include <string>

#include "lib/http/request.hpp"

namespace {

TEST(IpReal, KeepsOnlyAnAddress) {
  struct Case {
    std::string in, want;
  };
  for (const auto& [in, want] :
       {Case{"192.0.2.7:443", "192.0.2.7"}, Case{"[2001:db8::1]:443", "2001:db8::1"},
        Case{"192.0.2.7", "192.0.2.7"}, Case{"localhost:80", ""}, Case{"", ""}}) {
    http::Request r;
    r.remote_addr = in;
    EXPECT_EQ(uzonps::ipReal(r), want) << in;
  }
}

}  // namespace
