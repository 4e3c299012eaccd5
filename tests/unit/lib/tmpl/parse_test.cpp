/*
 * Checks what ParseTemplates refuses, how deep it lets text nest and which trees it returns,
 * without executing anything. Refusals are matched by a fragment of the message, accepted text by
 * its result. Function names are resolved while parsing, so each test first builds a table from
 * TestFuncs and passes it in.
 */
#include "lib/tmpl/parse.hpp"

#include <gtest/gtest.h>

#include "tests/unit/lib/tmpl/render.hpp"

namespace {

TEST(ParseTemplates, RejectsMalformedText) {
  struct Case {
    std::string_view text, want;
  };
  auto funcs = tmpl_test::TestFuncs();
  for (auto [text, want] : {
           Case{"a\n{{.X", "template: t:2: unclosed action"},
           Case{"{{.X}", "unexpected '}' in action"},
           Case{"{{nope .X}}", "function \"nope\" not defined"},
           Case{"{{.X | nope}}", "function \"nope\" not defined"},
           Case{"x\n{{if .X}}a{{range .Y}}", "t:2: unexpected EOF: {{range}} has no {{end}}"},
           Case{"{{if .X}}a{{else}}b{{else}}c{{end}}", "expected {{end}} after {{else}}"},
           Case{"{{end}}", "unexpected {{end}}"},
           Case{"{{$y}}", "undefined variable \"$y\""},
           Case{"{{with $v := .}}{{end}}{{$v}}", "undefined variable \"$v\""},
           Case{"{{.X | .Y}}", "must be a function"},
           Case{"{{.X 1}}", "can't give an argument"},
           Case{"{{}}", "missing value"},
           Case{"{{/* x }}", "unclosed comment"},
           Case{"{{/* x */ .X}}", "comment ends before closing delimiter"},
           Case{"{{\"abc}}", "unterminated quoted string"},
           Case{"{{if .X}}{{define \"d\"}}{{end}}{{end}}", "only allowed at the top level"},
           Case{"{{define \"d\"}}a{{end}}{{define \"d\"}}b{{end}}", "template \"d\" defined twice"},
           Case{"{{template .X}}", "needs a quoted template name"},
       }) {
    auto got = tmpl::ParseTemplates("t", text, funcs);
    // A row that parses by mistake ends the test here, since error() may be read only when there
    // is no value.
    ASSERT_FALSE(got) << text;
    EXPECT_NE(got.error().find(want), std::string::npos) << text << ": " << got.error();
  }
}

// Returns an empty string when n is zero or negative, because the loop body then never runs.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Found by fuzzing: 1,500 bytes of "(" overflowed the parser's stack.
TEST(ParseTemplates, NestingIsBoundedNotAStackOverflow) {
  struct Case {
    std::string text;
    bool ok;
  };
  auto funcs = tmpl_test::TestFuncs();
  // The rows own their long built strings, so they are bound by reference to avoid copying them.
  // Two of the 100000-fold rows never close what they open, yet must report the nesting and not
  // the missing end, so depth has to be checked on the way down. The else-if chain counts as
  // nesting too, although a single end closes it.
  for (const auto& c : {
           Case{"{{print " + Repeat("(", 99) + "1" + Repeat(")", 99) + "}}", true},
           Case{"{{print " + Repeat("(", 101) + "1" + Repeat(")", 101) + "}}", false},
           Case{"{{print " + Repeat("(", 100000) + "}}", false},
           Case{Repeat("{{if 1}}", 100) + Repeat("{{end}}", 100), true},
           Case{Repeat("{{with 1}}", 100000), false},
           Case{"{{if 0}}" + Repeat("{{else if 0}}", 100000) + "{{end}}", false},
       }) {
    auto got = tmpl::ParseTemplates("t", c.text, funcs);
    EXPECT_EQ(got.has_value(), c.ok) << c.text.substr(0, 40);
    // The message is read only if parsing did fail; the check above has already recorded a wrong
    // outcome, and the loop goes on to the next row.
    if (!c.ok && !got) {
      EXPECT_NE(got.error().find("nesting deeper than 100 levels"), std::string::npos);
    }
  }
}

TEST(ParseTemplates, SplitsDefinesIntoTheirOwnTrees) {
  auto funcs = tmpl_test::TestFuncs();
  auto got =
      tmpl::ParseTemplates("page", "{{define \"a\"}}A{{end}}x{{define \"b\"}}B{{end}}", funcs);
  ASSERT_TRUE(got) << got.error();
  // The text outside the defines becomes the first tree, even though a define comes before it, and
  // the defines follow in the order written. Each define keeps the name of the text it came from
  // as its source.
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].name, "page");
  EXPECT_EQ((*got)[1].name, "a");
  EXPECT_EQ((*got)[2].name, "b");
  EXPECT_EQ((*got)[2].source, "page");
}

}  // namespace
