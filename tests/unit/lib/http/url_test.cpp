/*
 * Pins percent-decoding, path and query escaping, and query parsing against tables of inputs. The
 * three query parsers differ in how they treat bad input: ParseQuery refuses the whole string,
 * ParseQueryKeepingSemicolons takes a semicolon as data but still refuses a bad escape, and
 * QueryValues drops the broken pieces and keeps the rest in order.
 */
#include "lib/http/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Unescape, PathAndQueryForms) {
  struct Case {
    std::string_view in, path, query;
  };
  // The two forms part only at "a+b", where the query form turns the plus into a space. Hex digits
  // count in either letter case.
  for (auto c :
       {Case{"a%20b", "a b", "a b"}, Case{"a+b", "a+b", "a b"}, Case{"%2Fx%2f", "/x/", "/x/"},
        Case{"%C3%A9", "\xC3\xA9", "\xC3\xA9"}, Case{"", "", ""}}) {
    EXPECT_EQ(http::PathUnescape(c.in).value(), c.path) << c.in;
    EXPECT_EQ(http::QueryUnescape(c.in).value(), c.query) << c.in;
  }
}

TEST(Unescape, MalformedEscapeIsAnError) {
  struct Case {
    std::string_view in, err;
  };
  // The message quotes at most three bytes, starting at the percent sign: "a%4" reports "%4" and
  // "%zz1" reports "%zz".
  for (auto c : {Case{"%", "invalid URL escape \"%\""}, Case{"a%4", "invalid URL escape \"%4\""},
                 Case{"%zz1", "invalid URL escape \"%zz\""}}) {
    auto got = http::QueryUnescape(c.in);
    ASSERT_FALSE(got.has_value()) << c.in;
    EXPECT_EQ(got.error(), c.err);
    EXPECT_FALSE(http::PathUnescape(c.in).has_value()) << c.in;
  }
}

TEST(EscapePath, CanonicalForm) {
  struct Case {
    std::string_view path, want;
  };
  for (auto c : {Case{"/a b", "/a%20b"}, Case{"/a?b#c", "/a%3Fb%23c"},
                 Case{"/$&+,/:;=@-_.~", "/$&+,/:;=@-_.~"}, Case{"/\xC3\xA9", "/%C3%A9"},
                 Case{"/(x)!*'", "/%28x%29%21%2A%27"}}) {
    EXPECT_EQ(http::EscapePath(c.path), c.want) << c.path;
    EXPECT_TRUE(http::IsCanonicalPathEncoding(c.want, c.path)) << c.path;
  }
  // A raw form fails either because it spells the path differently from EscapePath, as "/%41" does
  // for "/A", or because it decodes to another path, as "/a%20" does for "/a".
  for (auto [raw, path] :
       {std::pair{"/a%2Fb", "/a/b"}, std::pair{"/%41", "/A"}, std::pair{"/a%2fb", "/a/b"},
        std::pair{"/a b", "/a b"}, std::pair{"/a%20", "/a"}, std::pair{"/a", "/a "}}) {
    EXPECT_FALSE(http::IsCanonicalPathEncoding(raw, path)) << raw;
  }
}

TEST(QueryEscape, KeepsUnreservedOnly) {
  EXPECT_EQ(http::QueryEscape("aZ09-_.~"), "aZ09-_.~");
  // A space becomes a plus, so a literal plus must become %2B to survive decoding. The slash is
  // escaped here, although EscapePath keeps it.
  EXPECT_EQ(http::QueryEscape("a b&c=d/e?\xC3\xA9+"), "a+b%26c%3Dd%2Fe%3F%C3%A9%2B");
}

TEST(ParseQuery, OrderedPairsAndFirstValue) {
  // The empty piece between the two ampersands yields no pair, while "c" and "d=" both yield an
  // empty value.
  auto v = http::ParseQuery("a=1&b=x+y&a=2&&c&d=&e=%3D").value();
  EXPECT_EQ(v.Pairs(),
            (std::vector<http::Values::Pair>{
                {"a", "1"}, {"b", "x y"}, {"a", "2"}, {"c", ""}, {"d", ""}, {"e", "="}}));
  EXPECT_EQ(v.Get("a"), "1");
  EXPECT_EQ(v.All("a"), (std::vector<std::string_view>{"1", "2"}));
  EXPECT_TRUE(v.Has("c"));
  EXPECT_FALSE(v.Has("z"));
  // An absent key reads the same as an empty value, so Has is what tells them apart.
  EXPECT_EQ(v.Get("z"), "");
}

TEST(ParseQuery, Errors) {
  for (auto raw : {"a=%zz", "%g=1", "ok=1&a=b;c=d"}) {
    EXPECT_FALSE(http::ParseQuery(raw).has_value()) << raw;
  }
}

TEST(ParseQueryKeepingSemicolons, SemicolonIsAByteOfItsValue) {
  using Pairs = std::vector<http::Values::Pair>;
  struct Case {
    std::string_view raw;
    Pairs want;
  };
  for (const auto& [raw, want] : {
           Case{"produto=x&separador=;", {{"produto", "x"}, {"separador", ";"}}},
           Case{"separador=%3B&baixas=1", {{"separador", ";"}, {"baixas", "1"}}},
           Case{"a=1;b=2&c=3", {{"a", "1;b=2"}, {"c", "3"}}},  // "&" alone splits
       }) {
    EXPECT_EQ(http::ParseQueryKeepingSemicolons(raw).value().Pairs(), want) << raw;
  }
  EXPECT_FALSE(http::ParseQueryKeepingSemicolons("separador=;&a=%zz").has_value());
}

TEST(QueryValues, SkipsOnlyTheMalformedPieces) {
  using Pairs = std::vector<http::Values::Pair>;
  struct Case {
    std::string_view raw;
    Pairs want;
  };
  // A bad escape in a key drops its pair just as one in a value does, so "%g=1&v=%" leaves
  // nothing.
  for (const auto& [raw, want] : {
           Case{"produto=x&pagina=3&x=%zz", {{"produto", "x"}, {"pagina", "3"}}},
           Case{"x=%zz&produto=x", {{"produto", "x"}}},  // a bad pair first drops nothing else
           Case{"a=1;b=2&c=3", {{"c", "3"}}},            // ";" spoils its own piece only
           Case{"%g=1&v=%", {}},
           Case{"a=1&b=x+y&a=2", {{"a", "1"}, {"b", "x y"}, {"a", "2"}}},
       }) {
    EXPECT_EQ(http::QueryValues(raw).Pairs(), want) << raw;
  }
}

}  // namespace
