/*
 * Checks a limiter of login attempts, with one quota per address and one shared by all, and the
 * HTTP layer that applies it. Tentar takes an attempt and returns nothing if it is allowed, or the
 * time to wait if it is not; Devolver gives an attempt back. The tests move a hand-held clock, so
 * refills are exact and nothing sleeps. In the layer, failed logins use up the quota and
 * successful ones do not.
 */
#include "internal/uzonps/painel/limitador_login.hpp"

#include <gtest/gtest.h>

#include "lib/http/testing/recorder.hpp"

namespace {

using namespace std::chrono_literals;
using uzonps::LimitadorLogin;

struct Relogio {
  std::chrono::steady_clock::time_point agora{};
  LimitadorLogin::Relogio fn() {
    // The function reads this object through `this`, so the Relogio must outlive the limiter and
    // stay in place. The tests declare it first for that reason.
    return [this] { return agora; };
  }
};

LimitadorLogin::Config config(uzonps::Cota porEndereco, uzonps::Cota global,
                              std::size_t max = 4096) {
  return {.porEndereco = porEndereco, .global = global, .maxEnderecos = max};
}

TEST(LimitadorLogin, BurstThenOneAttemptPerInterval) {
  Relogio t;
  // A Cota is a burst and the interval that restores one attempt: ten at once, then one per 12 s.
  // The overall quota is set wide so that only the address quota can refuse.
  LimitadorLogin l(config({10, 12s}, {1000, 1ms}), t.fn());
  for (int i = 0; i < 10; ++i) ASSERT_FALSE(l.Tentar("a")) << i;
  EXPECT_EQ(l.Tentar("a"), 12s);
  EXPECT_FALSE(l.Tentar("b")) << "another address keeps its own quota";
  t.agora += 11500ms;
  EXPECT_EQ(l.Tentar("a"), 1s) << "a partial second rounds up";
  t.agora += 500ms;
  // Allowed exactly 12 s after the burst ran out, although two attempts were refused in between: a
  // refusal neither costs quota nor lengthens the wait.
  EXPECT_FALSE(l.Tentar("a"));
  EXPECT_EQ(l.Tentar("a"), 12s);
  t.agora += 120s;  // the whole burst is back
  for (int i = 0; i < 10; ++i) ASSERT_FALSE(l.Tentar("a")) << i;
  EXPECT_TRUE(l.Tentar("a"));
}

TEST(LimitadorLogin, AttemptsGivenBackDoNotCount) {
  Relogio t;
  // Both quotas hold 3 and the clock stands still, so twenty attempts pass only if Devolver
  // restores both the address quota and the overall one.
  LimitadorLogin l(config({3, 60s}, {3, 60s}), t.fn());
  for (int i = 0; i < 20; ++i) {
    ASSERT_FALSE(l.Tentar("a")) << i;
    l.Devolver("a");
  }
  // Exactly three attempts are left after all the returns, so giving back does not build up more
  // than the burst.
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(l.Tentar("a"));
  EXPECT_TRUE(l.Tentar("a"));
}

TEST(LimitadorLogin, OverallQuotaLimitsEveryAddress) {
  Relogio t;
  LimitadorLogin l(config({10, 12s}, {5, 2s}), t.fn());
  // Each address uses one of its own ten attempts, so the refusal that follows can come only from
  // the overall quota of five.
  for (int i = 0; i < 5; ++i) ASSERT_FALSE(l.Tentar("forjado-" + std::to_string(i)));
  EXPECT_EQ(l.Tentar("novo"), 2s);
  t.agora += 2s;
  EXPECT_FALSE(l.Tentar("novo"));
  EXPECT_EQ(l.Tentar("outro"), 2s);
}

TEST(LimitadorLogin, RemembersABoundedNumberOfAddresses) {
  Relogio t;
  // One attempt per address per hour. The loop covers just 10 s, so no address quota refills; the
  // overall quota regains its single attempt with each 1 ms step.
  LimitadorLogin l(config({1, 3600s}, {1, 1ms}, 100), t.fn());
  for (int i = 0; i < 10000; ++i) {
    ASSERT_FALSE(l.Tentar("x" + std::to_string(i)));
    t.agora += 1ms;
  }
  EXPECT_EQ(l.EnderecosLembrados(), 100u);
  EXPECT_TRUE(l.Tentar("x9999")) << "the most recent ones are still limited";
  // The clock has not moved since the refusal above, so this passes only because a refused attempt
  // leaves the overall quota's single slot unused.
  EXPECT_FALSE(l.Tentar("x0")) << "the oldest was forgotten";

  // A full quota behaves like that of an address never seen, so dropping it loses nothing; only
  // "y" remains.
  t.agora += 3601s;  // all quotas full again: the next attempt lets go of them
  EXPECT_FALSE(l.Tentar("y"));
  EXPECT_EQ(l.EnderecosLembrados(), 1u);
}

TEST(ChaveDoEndereco, IpWithoutPortAndIpv6ByNetwork) {
  struct Case {
    std::string_view in, want;
  };
  // IPv6 addresses share a key per /64, since one client often controls a whole such network. An
  // IPv4-mapped address takes its IPv4 form, and text that is not an address is kept as it is.
  for (auto [in, want] : {
           Case{"203.0.113.7", "203.0.113.7"},
           Case{"127.0.0.1:54321", "127.0.0.1"},
           Case{"[2001:db8::1]:80", "2001:db8::/64"},
           Case{"2001:db8:0:0:aaaa::1", "2001:db8::/64"},  // same /64 as above
           Case{"2001:db8:0:1::1", "2001:db8:0:1::/64"},
           Case{"::ffff:198.51.100.2", "198.51.100.2"},
           Case{"[::1]:8080", "::/64"},
           Case{"sem-ip", "sem-ip"},
       }) {
    EXPECT_EQ(uzonps::ChaveDoEndereco(in), want) << in;
  }
}

TEST(LimiteLoginMiddleware, CountsRefusalsAndAnswers429WhileLimited) {
  Relogio t;
  auto l = std::make_shared<LimitadorLogin>(config({2, 30s}, {100, 1ms}), t.fn());
  // Captured by reference, so changing it between requests switches the handler between a failed
  // login (401) and a successful one (302).
  int status = 401;
  int chamadas = 0;
  http::Handler h = uzonps::LimiteLoginMiddleware(l)([&](http::ResponseWriter& w, http::Request&) {
    ++chamadas;
    w.WriteHeader(status);
  });
  auto enviar = [&](std::string addr) {
    http::Request r;
    r.remote_addr = std::move(addr);
    http::testing::ResponseRecorder w;
    h(w, r);
    return w;
  };

  status = 302;
  // Five successes pass with a burst of 2, so they leave the quota untouched. The ports vary below
  // but the key is the same address.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(enviar("10.0.0.1:1").Status(), 302);
  status = 401;
  ASSERT_EQ(enviar("10.0.0.1:2").Status(), 401);
  ASSERT_EQ(enviar("10.0.0.1:3").Status(), 401);
  chamadas = 0;
  auto limitado = enviar("10.0.0.1:4");
  EXPECT_EQ(limitado.Status(), 429);
  // The clock is still, so the wait is one whole 30 s interval, sent in seconds.
  EXPECT_EQ(limitado.Sent().Get("Retry-After"), "30");
  EXPECT_EQ(limitado.Body(), "muitas tentativas");
  EXPECT_EQ(chamadas, 0) << "a limited client's password is not even compared";
  status = 302;
  EXPECT_EQ(enviar("10.0.0.2:1").Status(), 302);
}

}  // namespace
