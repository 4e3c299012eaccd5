/*
 * Checks the life of a TemplateSet: Parse adds texts, Prepare links and closes the set, and
 * Execute then runs a template by name. The tests cover definitions shared between texts, calls to
 * absent templates, depth limits, the output buffer after a failure, and several threads executing
 * one prepared set.
 */
#include "lib/tmpl/template_set.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/lib/tmpl/render.hpp"

namespace {

using tmpl::List;
using tmpl::Record;
using tmpl::TemplateSet;
using tmpl::Value;

TEST(TemplateSet, DefinesJoinTheSetAcrossParses) {
  TemplateSet set(tmpl_test::TestFuncs());
  // layout calls body before any text defines it. This parses because calls are resolved in
  // Prepare, once all texts are in.
  ASSERT_TRUE(
      set.Parse("base.html", "{{define \"layout\"}}<h1>{{template \"body\" .}}</h1>{{end}}"));
  ASSERT_TRUE(set.Parse("page.html", "{{define \"body\"}}{{.}}{{end}}{{template \"layout\" .}}"));
  // The clash is on the second define, so x has already been read when the error is found. The
  // lookup of x further down shows that Parse adds all of a text's definitions or none.
  auto dup = set.Parse("other.html", "{{define \"x\"}}{{end}}{{define \"body\"}}{{end}}");
  ASSERT_FALSE(dup);
  EXPECT_NE(dup.error().Message().find("template \"body\" is already defined"), std::string::npos);
  ASSERT_TRUE(set.Prepare());

  std::string out;
  ASSERT_TRUE(set.Execute("page.html", Value("<x>"), out));
  EXPECT_EQ(out, "<h1>&lt;x&gt;</h1>");
  out.clear();
  ASSERT_TRUE(set.Execute("body", Value(1), out));
  EXPECT_EQ(out, "1");
  // The failed Parse added nothing, not even its first define.
  auto missing = set.Execute("x", Value(), out);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(tmpl::ErrNoTemplate));
  // Once Prepare has succeeded the set takes no more texts, even valid ones under a new name.
  EXPECT_FALSE(set.Parse("late.html", "x"));
}

TEST(TemplateSet, CallToTemplateDefinedInNoParseFailsPrepare) {
  TemplateSet set;
  ASSERT_TRUE(set.Parse("page.html", "a\n{{template \"footer\" .}}"));
  auto r = set.Prepare();
  ASSERT_FALSE(r);
  // The message gives the line of the call, here 2 because of the newline after "a".
  EXPECT_EQ(r.error().Message(), "template: page.html:2: no such template \"footer\"");
  std::string out;
  EXPECT_FALSE(set.Execute("page.html", Value(), out));
}

TEST(TemplateSet, FailedExecutionLeavesTheBufferAsItWas) {
  TemplateSet set(tmpl_test::TestFuncs());
  ASSERT_TRUE(set.Parse("t", "partial {{.A}} {{fail}}"));
  // r calls itself without end, so only the depth limit can stop it.
  ASSERT_TRUE(set.Parse("deep", "{{define \"r\"}}{{template \"r\" .}}{{end}}{{template \"r\"}}"));
  ASSERT_TRUE(set.Prepare());
  // The first template produces "partial 1" before fail ends it, so an unchanged "kept" shows that
  // output from an unfinished run is not left behind.
  std::string out = "kept";
  EXPECT_FALSE(set.Execute("t", Value(Record{{"A", 1}}), out));
  auto deep = set.Execute("deep", Value(), out);
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().Message().find("exceeded maximum template depth"), std::string::npos);
  EXPECT_EQ(out, "kept");
}

TEST(TemplateSet, NestingUpToTheLimitRunsAndCallsCannotAddUpBeyondIt) {
  TemplateSet set(tmpl_test::TestFuncs());
  ASSERT_TRUE(set.Parse(
      "ifs", tmpl_test::Repeat("{{if 1}}", 1000) + "x" + tmpl_test::Repeat("{{end}}", 1000)));
  ASSERT_TRUE(set.Parse(
      "parens", "{{" + tmpl_test::Repeat("(", 999) + "1" + tmpl_test::Repeat(")", 999) + "}}"));
  // Each call is 600 levels deep: two calls in a row exceed the limit while running.
  ASSERT_TRUE(set.Parse("calls", "{{define \"r\"}}" + tmpl_test::Repeat("{{with .}}", 600) +
                                     "{{template \"r\" .}}" + tmpl_test::Repeat("{{end}}", 600) +
                                     "{{end}}{{template \"r\" 1}}"));
  ASSERT_TRUE(set.Prepare());
  std::string out;
  ASSERT_TRUE(set.Execute("ifs", Value(), out));
  EXPECT_EQ(out, "x");
  out.clear();
  ASSERT_TRUE(set.Execute("parens", Value(), out));
  EXPECT_EQ(out, "1");
  auto deep = set.Execute("calls", Value(), out);
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().Message().find("nesting deeper than 1000 levels"), std::string::npos)
      << deep.error().Message();
}

// No clock is read: if preparing a range went through its body twice at each level, 200 nested
// ranges would need about 2 to the power of 200 passes and the test would never finish.
TEST(TemplateSet, PreparingNestedRangesTakesLinearTime) {
  TemplateSet set;
  ASSERT_TRUE(set.Parse(
      "t", tmpl_test::Repeat("{{range .}}<b>", 200) + tmpl_test::Repeat("</b>{{end}}", 200)));
  ASSERT_TRUE(set.Prepare());
}

TEST(TemplateSet, ConcurrentExecutionGivesIdenticalOutput) {
  TemplateSet set(tmpl_test::TestFuncs());
  ASSERT_TRUE(set.Parse("form.html",
                        "{{define \"form\"}}<form hx-patch=\"/api/{{.P}}/{{.ID}}\">{{end}}"
                        "<title>{{.P}}</title>{{template \"form\" .}}{{range $n := seq 1 10}}"
                        "<button class=\"{{if noteEq $.Nota $n}}on{{end}}\" "
                        "hx-vals='{\"nota\": {{$n}}}'>{{$n}}</button>{{end}}"
                        "<textarea>{{.J}}</textarea><script>var d = {{.}};</script>"));
  ASSERT_TRUE(set.Prepare());
  // The values hold characters that need escaping in the places the template uses them: an
  // attribute URL, element text, a textarea and a script.
  Value data = Record{{"P", "erp<web>"}, {"ID", "a b"}, {"Nota", 7}, {"J", "x & </textarea>"}};
  std::string want;
  auto first = set.Execute("form.html", data, want);
  ASSERT_TRUE(first) << first.error().Message();

  // All eight slots exist before the threads start, so the references they hold stay valid. Each
  // thread writes only to its own slot.
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  for (auto& g : got) {
    threads.emplace_back([&set, &data, &g] {
      for (int i = 0; i < 200; ++i) {
        std::string out;
        // The slot is empty in the first round, so there is nothing to compare yet; later rounds
        // must repeat the previous output. A failure or difference leaves "mismatch", which the
        // final comparison with the single-threaded result then reports.
        if (!set.Execute("form.html", data, out) || (!g.empty() && g != out)) {
          g = "mismatch";
          return;
        }
        g = std::move(out);
      }
    });
  }
  // The slots may be read only after every thread has ended.
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, want);
}

}  // namespace
