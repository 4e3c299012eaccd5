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
    ASSERT_FALSE(got) << text;
    EXPECT_NE(got.error().find(want), std::string::npos) << text << ": " << got.error();
  }
}

// Text from anywhere must not nest the parser's recursion until the stack runs out.
TEST(ParseTemplates, LimitsNesting) {
  auto funcs = tmpl_test::TestFuncs();
  for (const std::string& text : {
           "{{" + tmpl_test::Repeat("(", 10000) + "1" + tmpl_test::Repeat(")", 10000) + "}}",
           tmpl_test::Repeat("{{if 1}}", 20000) + tmpl_test::Repeat("{{end}}", 20000),
           "{{if 0}}" + tmpl_test::Repeat("{{else if 0}}", 20000) + "{{end}}",
           tmpl_test::Repeat("{{range .}}{{with .}}", 600) + tmpl_test::Repeat("{{end}}", 1200),
       }) {
    auto got = tmpl::ParseTemplates("t", text, funcs);
    ASSERT_FALSE(got) << text.substr(0, 40);
    EXPECT_NE(got.error().find("t:1: nesting deeper than 1000 levels"), std::string::npos)
        << got.error();
  }
}

TEST(ParseTemplates, SplitsDefinesIntoTheirOwnTrees) {
  auto funcs = tmpl_test::TestFuncs();
  auto got =
      tmpl::ParseTemplates("page", "{{define \"a\"}}A{{end}}x{{define \"b\"}}B{{end}}", funcs);
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].name, "page");
  EXPECT_EQ((*got)[1].name, "a");
  EXPECT_EQ((*got)[2].name, "b");
  EXPECT_EQ((*got)[2].source, "page");
}

}  // namespace
