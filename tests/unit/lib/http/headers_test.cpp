#include "lib/http/headers.hpp"

#include <gtest/gtest.h>

namespace {

TEST(EqualFold, OnlyAsciiLettersFoldTheirCase) {
  struct Case {
    std::string_view a, b;
    bool want;
  };
  // '@' and '`', '[' and '{', '^' and '~' differ only in the bit that folds letters.
  for (auto c :
       {Case{"Content-Type", "content-TYPE", true}, Case{"", "", true}, Case{"ETag", "ETa", false},
        Case{"@", "`", false}, Case{"[", "{", false}, Case{"^", "~", false},
        Case{"a-1", "A-1", true}, Case{"\xc3\xa9", "\xc3\x89", false}}) {
    EXPECT_EQ(http::EqualFold(c.a, c.b), c.want) << c.a << " " << c.b;
    EXPECT_EQ(http::EqualFold(c.b, c.a), c.want) << c.b << " " << c.a;
  }
}

TEST(Headers, SetReplacesEveryFieldOfTheNameWhateverItsCase) {
  http::Headers h;
  h.Add("Vary", "Origin");
  h.Add("vary", "Accept-Encoding");
  h.Add("Date", "x");
  h.Set("VARY", "Cookie");
  EXPECT_EQ(h.Values("vary"), (std::vector<std::string_view>{"Cookie"}));
  EXPECT_EQ(h.Get("date"), "x");
}

}  // namespace
