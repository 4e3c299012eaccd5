/*
 * Checks the signed session value, which is an expiry in Unix seconds, a dot and a MAC of 64
 * characters. Validation needs just the value, the secret and the current time, so a session
 * issued by one object is accepted by another with the same secret. The tests pass a fixed time in
 * and never wait for the clock.
 */
#include "internal/uzonps/painel/sessao_painel.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using std::chrono::hours;
using std::chrono::seconds;
using uzonps::SessaoAssinada;

const std::chrono::system_clock::time_point kAgora{seconds(1'800'000'000)};
const std::string kSegredo(32, 's');

TEST(SessaoAssinada, AcceptedByAnyInstanceWithTheSameSecretUntilItExpires) {
  const SessaoAssinada a(kSegredo), b(kSegredo);
  const std::string valor = a.Emitir(kAgora);
  // Issued at 1800000000, the value expires 12 hours, or 43200 seconds, later. Ten digits and the
  // dot make up the 11 characters before the MAC.
  EXPECT_EQ(valor, "1800043200." + valor.substr(11));
  EXPECT_EQ(valor.size(), 11u + 64u);
  EXPECT_TRUE(b.Valida(valor, kAgora));
  EXPECT_TRUE(b.Valida(valor, kAgora + hours(12) - seconds(1)));
  // The expiry second itself is already too late.
  EXPECT_FALSE(b.Valida(valor, kAgora + hours(12)));
}

TEST(SessaoAssinada, RefusesForgedAndDamagedValues) {
  const SessaoAssinada s(kSegredo);
  const std::string valor = s.Emitir(kAgora);
  const std::string expira = valor.substr(0, 10), mac = valor.substr(11);
  std::string macTrocado = mac;
  // Picks a digit that differs from the present one, so the MAC really changes whatever it was.
  macTrocado[20] = macTrocado[20] == 'a' ? 'b' : 'a';

  struct Case {
    std::string valor;
    const char* why;
  };
  for (const Case& c : {
           Case{"1900000000." + mac, "a later expiry under the old MAC"},
           Case{expira + "." + macTrocado, "one MAC digit changed"},
           Case{SessaoAssinada(std::string(32, 't')).Emitir(kAgora), "another secret"},
           Case{valor.substr(0, valor.size() - 1), "truncated"},
           Case{valor + "0", "one digit too many"},
           Case{expira + "." + mac.substr(0, 32), "MAC of the wrong length"},
           Case{expira, "no MAC at all"},
           Case{"." + mac, "no expiry"},
           Case{"-" + expira + "." + mac, "a sign before the expiry"},
           Case{"99999999999999999999." + mac, "an expiry that overflows"},
           Case{"", "empty"},
       }) {
    EXPECT_FALSE(s.Valida(c.valor, kAgora)) << c.why;
  }
}

TEST(SessaoAssinada, ExpiredEvenWithAValidMAC) {
  const SessaoAssinada s(kSegredo);
  // Issued 13 hours ago, it ran out an hour ago; the MAC is genuine, so the expiry is the one
  // reason to refuse it.
  EXPECT_FALSE(s.Valida(s.Emitir(kAgora - hours(13)), kAgora));
}

}  // namespace
