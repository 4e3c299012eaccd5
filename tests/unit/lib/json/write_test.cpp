/*
 * Compares the text built by json::Quote, json::Object and json::Array byte for byte. Objects and
 * arrays are filled by chained calls and then rendered, and Raw places ready-made JSON inside them
 * unquoted.
 */
#include "lib/json/write.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Quote, EscapesForJSONAndHTML) {
  struct Case {
    std::string in, want;
  };
  // The control-character row passes its length, 4, because it starts with a NUL. Each invalid
  // byte gets its own replacement: \xff and the cut-off \xe2\x82 give three.
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"ação \U0001F600", "\"ação \U0001F600\""},
      {"a\"b\\c/", R"("a\"b\\c/")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"<script>&", R"("\u003cscript\u003e\u0026")"},
      {"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"a\xff\xe2\x82z", R"("a\ufffd\ufffd\ufffdz")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::Quote(c.in), c.want) << c.in;
}

TEST(Object, RecordOrderAndByteOrder) {
  json::Object o;
  o.String("x_real_ip", "").String("remote_addr", "1.2.3.4:5").Bool("ok", true).Int("n", -7);
  o.Raw("lista", "[1,2]").String("Z", "").String("\xc3\xa9", "").String("remote_addr", "last");
  EXPECT_EQ(o.Text(),
            R"({"x_real_ip":"","remote_addr":"1.2.3.4:5","ok":true,"n":-7,"lista":[1,2],"Z":"",)"
            "\"\xc3\xa9\":\"\",\"remote_addr\":\"last\"}");
  // Sorting goes by byte value, so "Z" precedes "lista" and the key starting with \xc3 comes last.
  // Only the last remote_addr remains, whereas Text keeps both.
  EXPECT_EQ(o.SortedText(),
            R"({"Z":"","lista":[1,2],"n":-7,"ok":true,"remote_addr":"last","x_real_ip":"",)"
            "\"\xc3\xa9\":\"\"}");
  EXPECT_EQ(json::Object().Text(), "{}");
}

TEST(Array, ElementsInOrderEscapedLikeObjects) {
  EXPECT_EQ(json::Array().Text(), "[]");
  EXPECT_EQ(json::Array().Raw(json::Object().Int("n", 1).Text()).Text(), R"([{"n":1}])");
  EXPECT_EQ(json::Array().String("<a>").Int(-3).Raw("null").String("").Text(),
            R"(["\u003ca\u003e",-3,null,""])");
}

}  // namespace
