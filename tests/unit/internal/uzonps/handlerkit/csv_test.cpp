#include "internal/uzonps/handlerkit/csv.hpp"

#include <gtest/gtest.h>

namespace {

TEST(CSV, QuotesPrefixesAndEndsLinesWithCRLF) {
  struct Case {
    std::string_view cell, want;
  };
  for (auto [cell, want] : {
           Case{"simples", "simples"},
           Case{"", ""},
           Case{"a,b", "\"a,b\""},
           Case{"diz \"oi\"", "\"diz \"\"oi\"\"\""},
           Case{"linha 1\nlinha 2", "\"linha 1\nlinha 2\""},  // a comment's line break
           Case{"fim\r\n", "\"fim\r\n\""},
           Case{"=SOMA(A1:A2)", "'=SOMA(A1:A2)"},
           Case{"+55 11 99999", "'+55 11 99999"},
           Case{"-1", "'-1"},
           Case{"@usuario", "'@usuario"},
           Case{"\tx", "\"'\tx\""},  // prefixed and, holding a tab, quoted
           Case{"ok;=HYPERLINK(\"http://evil/\",\"x\")",
                "\"ok;'=HYPERLINK(\"\"http://evil/\"\",\"\"x\"\")\""},
           Case{"a;\"+1", "\"a;'\"\"+1\""},  // quotes between the split and the formula
           Case{"1\n-2\t@3,=4", "\"1\n'-2\t'@3,'=4\""},
           Case{"a;b", "\"a;b\""},
           Case{"a\tb", "\"a\tb\""},
           Case{"\rx", "\"'\rx\""},  // prefixed and, holding a CR, quoted
           Case{"=A1,\"b\"", "\"'=A1,\"\"b\"\"\""},
           // Blanks a spreadsheet may trim before the formula, after a split or at the start.
           Case{"x; =1+1;y", "\"x;' =1+1;y\""},
           Case{"x\n =8+8", "\"x\n' =8+8\""},
           Case{"a,\t \t@b", "\"a,'\t' \t'@b\""},  // each tab is a split of its own
           Case{"a; \"\t-1", "\"a;' \"\"\t'-1\""},
           Case{"a\r\n  +1", "\"a\r\n'  +1\""},
           Case{"  =1", "'  =1"},
           Case{" \"@x\"", "\"' \"\"@x\"\"\""},
           Case{"a; b - c", "\"a; b - c\""},  // a formula character inside a piece is text
           Case{"a;   ", "\"a;   \""},
           Case{"a=b", "a=b"},  // only the first character counts
           Case{"ação", "ação"},
       }) {
    std::string out;
    uzonps::csv::AppendCell(out, cell);
    EXPECT_EQ(out, want) << cell;
  }
  std::string line;
  uzonps::csv::AppendLine(line, {"a", "", "b,c"});
  EXPECT_EQ(line, "a,,\"b,c\"\r\n");
  line.clear();
  uzonps::csv::AppendLine(line, {"a", "", "b,c", "d;e"}, ';');
  EXPECT_EQ(line, "a;;\"b,c\";\"d;e\"\r\n");
  EXPECT_EQ(uzonps::csv::kBOM, "\xEF\xBB\xBF");
}

}  // namespace
