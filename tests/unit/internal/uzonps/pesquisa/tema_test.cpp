/*
 * Checks that CorDoTema accepts a colour of exactly six hex digits, without a '#', when white text
 * on it stays readable, and otherwise gives nullopt.
 */
#include "internal/uzonps/pesquisa/tema.hpp"

#include <gtest/gtest.h>

TEST(CorDoTema, KeepsOnlyHexColoursWithEnoughContrastUnderWhiteText) {
  struct Case {
    std::string_view cor;
    std::optional<std::string> want;
  };
  // The neighbouring greys 767676 and 777777 hold the limit from both sides; the 4.5:1 that WCAG
  // asks for normal text lies between them.
  for (const auto& [cor, want] : {
           Case{"0f766e", "0f766e"},
           Case{"5B21B6", "5b21b6"},      // case does not matter; it is given back lower-cased
           Case{"767676", "767676"},      // 4.54:1, the lightest grey that passes
           Case{"777777", std::nullopt},  // 4.48:1
           Case{"ffcc00", std::nullopt},
           Case{"ffffff", std::nullopt},
           Case{"000000", "000000"},
           Case{"#0f766e", std::nullopt},
           Case{"0f766", std::nullopt},
           Case{"0f766e0", std::nullopt},
           Case{"0g766e", std::nullopt},
           Case{"", std::nullopt},
           Case{"red", std::nullopt},
       }) {
    EXPECT_EQ(uzonps::CorDoTema(cor), want) << cor;
  }
}
