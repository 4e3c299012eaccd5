#include "lib/http/headers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A cleared list keeps its removed fields as room for new ones: nothing of the old fields
// may show through, whatever order the list is refilled, copied or moved in.
TEST(Headers, ClearedAndRemovedFieldsNeverShowThrough) {
  auto names = [](const http::Headers& h) {
    std::vector<std::string> out;
    for (const auto& [k, v] : h.Fields()) out.push_back(k + "=" + v);
    return out;
  };
  http::Headers h;
  h.Add("Access-Control-Allow-Origin", "a long enough value to live on the heap");
  h.Add("A", "1");
  h.Add("B", "2");
  h.Add("a", "3");
  h.Del("A");
  EXPECT_EQ(names(h),
            (std::vector<std::string>{
                "Access-Control-Allow-Origin=a long enough value to live on the heap", "B=2"}));
  h.Clear();
  EXPECT_TRUE(h.Empty());
  EXPECT_EQ(h.Get("B"), "");
  EXPECT_FALSE(h.Has("Access-Control-Allow-Origin"));
  h.Set("C", "x");
  h.Add("c", "y");
  h.Add("D", "z");
  h.Set("C", "w");
  EXPECT_EQ(names(h), (std::vector<std::string>{"C=w", "D=z"}));

  const http::Headers copy = h;
  EXPECT_EQ(names(copy), names(h));
  http::Headers assigned;
  assigned.Add("E", "old");
  assigned = h;
  EXPECT_EQ(names(assigned), names(h));
  http::Headers moved = std::move(h);
  EXPECT_EQ(names(moved), (std::vector<std::string>{"C=w", "D=z"}));
  EXPECT_TRUE(h.Empty());  // a moved-from list is empty, and takes new fields
  h.Add("F", "1");
  EXPECT_EQ(names(h), (std::vector<std::string>{"F=1"}));
}

}  // namespace
