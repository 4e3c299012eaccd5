#include "internal/uzonps/resultados/cursor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using uzonps::CodificarCursor;
using uzonps::DecodificarCursor;

constexpr std::string_view kID = "0b7e6c1e-8f0a-4d6e-9a53-2c1d3f4e5a6b";

std::string Hex(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xf]);
  }
  return out;
}

TEST(Cursor, RoundTripsToTheMicrosecond) {
  const auto t =
      std::chrono::system_clock::time_point(std::chrono::microseconds(1'766'250'000'123'456));
  for (bool finalizadas : {true, false}) {
    const contratos::PosicaoAPI p{.Instante = t, .ID = std::string(kID)};
    auto volta = DecodificarCursor(finalizadas, CodificarCursor(finalizadas, p));
    ASSERT_TRUE(volta);
    EXPECT_EQ(volta->Instante, t);
    EXPECT_EQ(volta->ID, kID);
  }
  // A finalised answer without respondido_em.
  auto sem = DecodificarCursor(
      true, CodificarCursor(true, {.Instante = std::nullopt, .ID = std::string(kID)}));
  ASSERT_TRUE(sem);
  EXPECT_EQ(sem->Instante, std::nullopt);
}

TEST(Cursor, RefusesWhatItDidNotMake) {
  const std::string id(kID);
  struct Case {
    std::string cursor;
    const char* why;
  };
  for (const Case& c : {
           Case{"", "empty"},
           Case{"zz", "not hexadecimal"},
           Case{Hex("r:1:" + id).substr(1), "odd length"},
           Case{Hex("r:1:" + id).substr(0, 40), "cut"},
           Case{Hex("p:1:" + id), "a cursor of the open requests"},
           Case{Hex("r:1:" + id + "x"), "id too long"},
           Case{Hex("r:1:" + id.substr(0, 35) + "g"), "id not hexadecimal"},
           Case{Hex("r::" + id), "empty instant"},
           Case{Hex("r:+1:" + id), "a sign"},
           Case{Hex("r:1.5:" + id), "a fraction"},
           Case{Hex("r:99999999999999999999:" + id), "beyond 64 bits"},
           Case{Hex("r:9000000000000000001:" + id), "beyond the clock"},
           Case{Hex(std::string("r:1\0:", 5) + id), "a NUL byte"},
           Case{std::string(258, 'a'), "too long"},
       }) {
    EXPECT_EQ(DecodificarCursor(true, c.cursor), std::nullopt) << c.why;
  }
  EXPECT_EQ(DecodificarCursor(false, Hex("p:n:" + id)), std::nullopt)
      << "open requests have an instant";
}

}  // namespace
