#include "internal/uzonps/resultados/cursor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using uzonps::CodificarCursor;
using uzonps::DecodificarCursor;

constexpr std::string_view kID = "0b7e6c1e-8f0a-4d6e-9a53-2c1d3f4e5a6b";

contratos::FiltroRespostasAPI Lista(bool finalizadas) {
  return {.Finalizadas = finalizadas, .Inquilino = "t1", .Desde = "2025-01-01"};
}

std::string Hex(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Unsigned, so the shift gives an index from 0 to 15 even for bytes above 127; 'r', which is
  // 0x72, becomes "72".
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
    auto lista = Lista(finalizadas);
    const std::string cursor = CodificarCursor("loja", lista, p);
    // The page size and the position are no part of the list.
    lista.Limite = 7;
    lista.Depois = p;
    auto volta = DecodificarCursor("loja", lista, cursor);
    ASSERT_TRUE(volta);
    EXPECT_EQ(volta->Instante, t);
    EXPECT_EQ(volta->ID, kID);
  }
  // A finalised answer without respondido_em.
  auto sem = DecodificarCursor(
      "loja", Lista(true),
      CodificarCursor("loja", Lista(true), {.Instante = std::nullopt, .ID = std::string(kID)}));
  ASSERT_TRUE(sem);
  EXPECT_EQ(sem->Instante, std::nullopt);
}

// A cursor is refused by every list but its own, though it names a row that list may hold.
TEST(Cursor, BelongsToItsList) {
  const contratos::PosicaoAPI p{.Instante = std::chrono::system_clock::time_point{},
                                .ID = std::string(kID)};
  const std::string cursor = CodificarCursor("loja", Lista(true), p);
  using F = contratos::FiltroRespostasAPI;
  struct Case {
    std::string produto;
    F lista;
    const char* why;
  };
  for (const Case& c : {
           Case{"loja2", Lista(true), "another product"},
           Case{"loj", Lista(true), "a product cut short"},
           Case{"loja", Lista(false), "the open requests"},
           Case{"loja", F{.Inquilino = "t2", .Desde = "2025-01-01"}, "another tenant"},
           Case{"loja", F{.Desde = "2025-01-01"}, "no tenant"},
           Case{"loja", F{.Inquilino = "", .Desde = "2025-01-01"}, "an empty tenant"},
           Case{"loja", F{.Inquilino = "t1"}, "no start date"},
           Case{"loja", F{.Inquilino = "t1", .Ate = "2025-01-01"}, "the date as the end instead"},
           Case{"loja",
                F{.Grupo = contratos::GrupoResposta::Detratores,
                .Inquilino = "t1",
                .Desde = "2025-01-01"},
                "another group"},
       }) {
    EXPECT_EQ(DecodificarCursor(c.produto, c.lista, cursor), std::nullopt) << c.why;
  }
  EXPECT_TRUE(DecodificarCursor("loja", Lista(true), cursor));
}

// The list's mark inside a cursor made for `lista`: "<16 hex>:".
std::string Marca(const contratos::FiltroRespostasAPI& lista) {
  const std::string feito = CodificarCursor(
      "loja", lista, {.Instante = std::chrono::system_clock::time_point{}, .ID = std::string(kID)});
  std::string texto;
  for (std::size_t i = 0; i + 1 < feito.size(); i += 2) {
    texto.push_back(static_cast<char>(std::stoi(feito.substr(i, 2), nullptr, 16)));
  }
  return texto.substr(2, 17);
}

TEST(Cursor, RefusesWhatItDidNotMake) {
  const std::string id(kID);
  const std::string r = "r:" + Marca(Lista(true));
  struct Case {
    std::string cursor;
    const char* why;
  };
  for (const Case& c : {
           Case{"", "empty"},
           Case{"zz", "not hexadecimal"},
           Case{Hex(r + "1:" + id).substr(1), "odd length"},
           Case{Hex(r + "1:" + id).substr(0, 40), "cut"},
           Case{Hex("r:1:" + id), "no list's mark"},
           Case{Hex("p:" + Marca(Lista(true)) + "1:" + id), "another kind"},
           Case{Hex(r + "1:" + id + "x"), "id too long"},
           Case{Hex(r + "1:" + id.substr(0, 35) + "g"), "id not hexadecimal"},
           Case{Hex(r + ":" + id), "empty instant"},
           Case{Hex(r + "+1:" + id), "a sign"},
           Case{Hex(r + "1.5:" + id), "a fraction"},
           Case{Hex(r + "99999999999999999999:" + id), "beyond 64 bits"},
           Case{Hex(r + "9000000000000000001:" + id), "beyond the clock"},
           Case{Hex(r + std::string("1\0:", 3) + id), "a NUL byte"},
           Case{std::string(258, 'a'), "too long"},
       }) {
    EXPECT_EQ(DecodificarCursor("loja", Lista(true), c.cursor), std::nullopt) << c.why;
  }
  EXPECT_TRUE(DecodificarCursor("loja", Lista(true), Hex(r + "1:" + id))) << "the cases' form";
  EXPECT_EQ(DecodificarCursor("loja", Lista(false), Hex("p:" + Marca(Lista(false)) + "n:" + id)),
            std::nullopt)
      << "open requests have an instant";
}

}  // namespace
