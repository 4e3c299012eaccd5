#include "lib/unicode/space.hpp"

#include <gtest/gtest.h>

#include <cstdint>

TEST(IsWhiteSpace, MatchesTheFixedList) {
  for (std::uint32_t r : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A,
                          0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(unicode::IsWhiteSpace(r)) << std::hex << r;
  }
  // Near misses: format characters and other separators-like code points.
  for (std::uint32_t r : {0x08, 0x0E, 0x1F, 0x200B, 0x180E, 0xFEFF, 0x2060, 0x200C, 0x3001, 0x61}) {
    EXPECT_FALSE(unicode::IsWhiteSpace(r)) << std::hex << r;
  }
}

TEST(TrimSpace, TrimsUnicodeSpaceAtBothEndsOnly) {
  struct Case {
    std::string_view in, want;
  };
  for (auto [in, want] : {
           Case{"  a b\t\n", "a b"},
           Case{"\xC2\xA0x\xE3\x80\x80", "x"},      // U+00A0 ... U+3000
           Case{"\xE2\x80\xAFx\xC2\x85", "x"},      // U+202F ... U+0085
           Case{"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // U+200B is not White_Space
           Case{" \xFF ", "\xFF"},                  // a malformed byte stops trimming
           Case{" \xE3\x80", "\xE3\x80"},           // so does a truncated sequence
           Case{"   ", ""},
           Case{"", ""},
       }) {
    EXPECT_EQ(unicode::TrimSpace(in), want) << testing::PrintToString(in);
  }
}
