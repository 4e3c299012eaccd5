/*
 * Checks canonical decomposition and the test for nonspacing marks.
 */
#include "lib/unicode/normalize.hpp"

#include <gtest/gtest.h>

TEST(NFD, DecomposesAndOrdersCanonically) {
  EXPECT_EQ(unicode::NFD("ç"), "c\xCC\xA7");
  EXPECT_EQ(unicode::NFD("한"), "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB");  // Hangul jamo
  // U+0307 (class 230) before U+0323 (class 220) is reordered.
  EXPECT_EQ(unicode::NFD("q\xCC\x87\xCC\xA3"), "q\xCC\xA3\xCC\x87");
  // These letters have no canonical decomposition, so they pass through whole.
  EXPECT_EQ(unicode::NFD("ß ø"), "ß ø");
  EXPECT_EQ(unicode::NFD("ﬁ"), "ﬁ");  // compatibility forms stay
  // The explicit lengths keep the NUL from ending the text. The malformed byte becomes the three
  // bytes of U+FFFD, so 3 bytes in give 5 out.
  EXPECT_EQ(unicode::NFD(std::string_view("a\0\xFF", 3)), std::string_view("a\0\xEF\xBF\xBD", 5));
}

TEST(IsNonspacingMark, OnlyCategoryMn) {
  EXPECT_TRUE(unicode::IsNonspacingMark(0x0301));
  EXPECT_TRUE(unicode::IsNonspacingMark(0x0327));
  EXPECT_FALSE(unicode::IsNonspacingMark(0x0903));  // Mc
  EXPECT_FALSE(unicode::IsNonspacingMark(0x20DD));  // Me
  EXPECT_FALSE(unicode::IsNonspacingMark('a'));
}
