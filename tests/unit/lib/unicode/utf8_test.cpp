/*
 * Checks decoding, repair and encoding of UTF-8. The three share one rule: whatever is not valid
 * becomes U+FFFD, one for each malformed byte when reading and one for each refused code point
 * when writing.
 */
#include "lib/unicode/utf8.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every code point of `s` as the decoder sees it, with malformed bytes as 0xFFFD markers.
std::vector<std::pair<char32_t, bool>> Runes(std::string_view s) {
  std::vector<std::pair<char32_t, bool>> out;
  // Each step drops the width the decoder reports, so the loop ends only because that width is at
  // least 1 for non-empty input.
  while (!s.empty()) {
    auto d = unicode::DecodeRune(s);
    out.emplace_back(d.rune, d.valid);
    s.remove_prefix(d.width);
  }
  return out;
}

}  // namespace

TEST(DecodeRune, ReportsOneErrorPerMalformedByte) {
  using R = std::vector<std::pair<char32_t, bool>>;
  // Malformed input and a genuine U+FFFD give the same rune, so the flag beside it is what tells
  // them apart.
  const char32_t bad = unicode::kReplacementChar;
  struct Case {
    std::string_view in;
    R want;
  };
  // After an error decoding resumes at the very next byte. The truncated E2 82 therefore gives two
  // errors, and F4 90 80 80, which would lie above U+10FFFF, gives four.
  for (const auto& [in, want] : {
           Case{"a\xC3\xA7", R{{U'a', true}, {U'ç', true}}},
           Case{"\xF0\x9F\x98\x80", R{{U'\U0001F600', true}}},
           Case{"\xEF\xBF\xBD", R{{bad, true}}},  // a real U+FFFD is valid
           Case{"\xC3", R{{bad, false}}},         // truncated
           Case{"\xE2\x82", R{{bad, false}, {bad, false}}},
           Case{"\xC0\xAF", R{{bad, false}, {bad, false}}},                    // overlong
           Case{"\xED\xA0\x80", R{{bad, false}, {bad, false}, {bad, false}}},  // surrogate
           Case{"\xF4\x90\x80\x80", R{{bad, false}, {bad, false}, {bad, false}, {bad, false}}},
           Case{"\x80x", R{{bad, false}, {U'x', true}}},
           Case{"\xFFz", R{{bad, false}, {U'z', true}}},
       }) {
    EXPECT_EQ(Runes(in), want) << testing::PrintToString(in);
  }
  EXPECT_EQ(unicode::DecodeRune("").width, 0u);
}

TEST(ToValidUTF8, ReplacesEachInvalidByte) {
  EXPECT_EQ(unicode::ToValidUTF8("ok \xC3\xA9"), "ok \xC3\xA9");
  // The two bytes of the cut-off sequence are replaced one by one, and the z after them survives.
  EXPECT_EQ(unicode::ToValidUTF8("a\xE2\x82z"), "a\xEF\xBF\xBD\xEF\xBF\xBDz");
  EXPECT_EQ(unicode::ToValidUTF8(std::string_view("\0\xFF", 2)),
            std::string_view("\0\xEF\xBF\xBD", 4));
}

TEST(AppendRune, EncodesEveryLengthAndRefusesSurrogates) {
  std::string s;
  for (char32_t r : {U'A', U'é', U'€', U'\U0001F600', char32_t{0xD800}, char32_t{0x110000}}) {
    unicode::AppendRune(s, r);
  }
  // The first four code points take 1, 2, 3 and 4 bytes. The surrogate and the value just above
  // U+10FFFF each end up as U+FFFD.
  EXPECT_EQ(s, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
}
