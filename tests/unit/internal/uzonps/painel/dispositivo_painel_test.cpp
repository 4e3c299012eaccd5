/*
 * Issues device values and checks which ones are recognised. A value is an id, an issue time and a
 * MAC joined by dots; Reconhecer returns the id, or nothing when it refuses. Two separately built
 * objects accept each other's values if key and password match. The refusal test splits a genuine
 * value and rebuilds it with one thing wrong at a time.
 */
#include "internal/uzonps/painel/dispositivo_painel.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using std::chrono::days;
using std::chrono::seconds;
using uzonps::DispositivosPainel;

// Passed in as the current time, so ages are exact and the issue time always has ten digits.
const std::chrono::system_clock::time_point kAgora{seconds(1'800'000'000)};
const std::string kChave(32, 'k');

TEST(DispositivosPainel, KnownByEveryInstanceWithTheSameKeyAndPassword) {
  const DispositivosPainel a(kChave, "senha"), b(kChave, "senha");
  const std::string valor = a.Emitir(kAgora);
  // The id fills positions 0 to 31, the issue time starts at 33 and the MAC at 44, for 108
  // characters in all. The substr calls in both tests depend on these offsets.
  ASSERT_EQ(valor.size(), 32u + 1 + 10 + 1 + 64);
  EXPECT_EQ(valor.substr(33, 11), "1800000000.");
  EXPECT_EQ(b.Reconhecer(valor, kAgora), valor.substr(0, 32));
  // The last accepted second; at exactly 90 days the value is refused, as the next test shows.
  EXPECT_EQ(b.Reconhecer(valor, kAgora + days(90) - seconds(1)), valor.substr(0, 32));
  EXPECT_NE(a.Emitir(kAgora).substr(0, 32), valor.substr(0, 32)) << "each login names a device";
}

TEST(DispositivosPainel, RefusesForgedStaleAndForeignValues) {
  const DispositivosPainel d(kChave, "senha");
  const std::string valor = d.Emitir(kAgora);
  const std::string id = valor.substr(0, 32), emitido = valor.substr(33, 10),
                    mac = valor.substr(44);
  std::string outroId = id;
  // Picks a replacement that differs from the current character, whatever the id starts with.
  outroId[0] = outroId[0] == 'a' ? 'b' : 'a';
  struct Case {
    std::string valor;
    std::chrono::system_clock::time_point agora;
    const char* why;
  };
  for (const Case& c : {
           Case{outroId + "." + emitido + "." + mac, kAgora, "another id under the old MAC"},
           Case{id + ".1800000001." + mac, kAgora, "a later issue time under the old MAC"},
           Case{DispositivosPainel(kChave, "outra").Emitir(kAgora), kAgora, "another password"},
           Case{DispositivosPainel(std::string(32, 'x'), "senha").Emitir(kAgora), kAgora,
                "another key"},
           Case{valor, kAgora + days(90), "older than 90 days"},
           Case{d.Emitir(kAgora + std::chrono::minutes(2)), kAgora, "issued in the future"},
           Case{valor.substr(0, valor.size() - 1), kAgora, "truncated"},
           Case{valor + "0", kAgora, "one digit too many"},
           Case{id + "." + mac, kAgora, "no issue time"},
           Case{id + ".-1." + mac, kAgora, "a sign"},
           Case{id + ".99999999999999999999." + mac, kAgora, "an issue time that overflows"},
           Case{"", kAgora, "empty"},
       }) {
    // Malformed input gives the same empty result as a wrong MAC; an overflowing issue time must
    // not throw.
    EXPECT_EQ(d.Reconhecer(c.valor, c.agora), std::nullopt) << c.why;
  }
}

}  // namespace
