/*
 * Pins down how free product names become table names. NormalizeProduto folds case and accents,
 * turns a run of other characters into one underscore and strips underscores at the ends, or fails
 * with ErrProdutoInvalido. ProdutoTable::For applies that rule and puts "nps_" in front, while
 * TableNameValido judges a finished table name. None of these tests needs a database.
 */
#include "internal/db/produto.hpp"

#include <gtest/gtest.h>

TEST(NormalizeProduto, FoldsAccentsAndPunctuation) {
  struct Case {
    std::string_view in, want;
  };
  // The longest product that is accepted: 59 letters and the 4 characters of "nps_" make 63, the
  // most bytes PostgreSQL keeps of an identifier.
  const std::string letters59(59, 'a');
  // 64 characters go in and 59 come out, so the limit counts the normalised name: the outer spaces
  // are trimmed, and the "-" turns into a trailing "_" that is stripped.
  const std::string framed = "  " + letters59 + "-  ";
  for (auto [in, want] : {
           Case{"  Gestão Fácil  ", "gestao_facil"},
           Case{"Ação & Reação 2", "acao_reacao_2"},
           Case{"__x__", "x"},
           Case{"A-B.c", "a_b_c"},
           Case{"Straße", "stra_e"},
           Case{"Smørrebrød ł", "sm_rrebr_d"},
           Case{"ÀÉÎÕÜ ç", "aeiou_c"},
           Case{"a\xFF\xFE"
                "b",
                "a_b"},                             // malformed bytes, one "_" each
           Case{"a\xE2\x80\xAF\xE3\x80\x80", "a"},  // U+202F and U+3000 are trimmed
           Case{"\xE2\x80\x8B"
                "a",
                "a"},                     // U+200B is not: it becomes "_"
           Case{"İstanbul", "istanbul"},  // simple lower-casing of U+0130
           Case{"x1_日本", "x1"},
           Case{"gestao_facil", "gestao_facil"},  // already normalised
           Case{letters59, letters59},
           Case{framed, letters59},
       }) {
    auto got = db::NormalizeProduto(in);
    ASSERT_TRUE(got) << testing::PrintToString(in);
    EXPECT_EQ(*got, want) << testing::PrintToString(in);
  }
}

TEST(NormalizeProduto, RejectsWhatLeavesNoUsableName) {
  // One letter over the limit is refused, not cut, as two long names cut alike would end up in the
  // same table.
  const std::string letters60(60, 'a');
  for (std::string_view in :
       {std::string_view(""), std::string_view("   "), std::string_view("!!!"),
        std::string_view("ＡＢＣ"), std::string_view("123abc"), std::string_view("9"),
        std::string_view("\xFF"), std::string_view(letters60)}) {
    auto got = db::NormalizeProduto(in);
    ASSERT_FALSE(got) << testing::PrintToString(in);
    EXPECT_TRUE(got.error().Is(db::ErrProdutoInvalido));
  }
}

TEST(TableNameValido, AcceptsOnlyNpsPrefixAndTheProductPattern) {
  struct Case {
    std::string_view in;
    bool want;
  };
  const std::string long_name = "nps_" + std::string(100, 'a');
  // The last case passes its length of 6 so that the NUL stays in the view; without it the view
  // would end at "nps_a", which is valid.
  for (auto [in, want] : {
           Case{"nps_abc", true},
           Case{"nps__x", true},
           Case{"nps_a1_", true},
           Case{long_name, true},
           Case{"nps_", false},
           Case{"nps", false},
           Case{"nps_9", false},
           Case{"NPS_abc", false},
           Case{"abc", false},
           Case{"nps_a-b", false},
           Case{"nps_a b", false},
           Case{"nps_Abc", false},
           Case{"public.nps_abc", false},
           Case{"nps_x; drop", false},
           Case{std::string_view("nps_a\0", 6), false},
       }) {
    EXPECT_EQ(db::TableNameValido(in), want) << testing::PrintToString(in);
  }
  EXPECT_EQ(db::TableNameForProduto("abc"), "nps_abc");
}

// A table comes only from a product name that normalises, and then carries both forms, so no
// caller slices "nps_" off a name or checks one again.
TEST(ProdutoTable, ComesOnlyFromANameThatNormalises) {
  auto t = db::ProdutoTable::For("  Meu Produto ");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Produto(), "meu_produto");
  EXPECT_EQ(t->Name(), "nps_meu_produto");
  EXPECT_EQ(db::ProdutoTable::For("x; drop")->Name(), "nps_x_drop");
  for (std::string_view bad : {"", "!!!", "9"}) {
    auto r = db::ProdutoTable::For(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().Is(db::ErrProdutoInvalido)) << bad;
  }
}
