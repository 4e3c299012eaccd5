/*
 * Runs small templates through Render on one fixed record and compares the output or the error
 * text with a table. Each row pairs a template with its expected result. The first test covers
 * templates that must succeed. The second covers failures, where Render hands back the message of
 * whichever step failed first.
 */
#include "lib/tmpl/exec.hpp"

#include <gtest/gtest.h>

#include "tests/unit/lib/tmpl/render.hpp"

namespace {

using tmpl::List;
using tmpl::Record;
using tmpl::Value;
using tmpl_test::Render;

// Supplies the values the rows need for truth tests and lookups: a null, a zero, an empty and a
// filled list, and a nested record. The field order inside Reg matters: one row ranges over it and
// expects Nota before Justificativa, which sorted keys would not give.
Value Data() {
  return Record{{"Produto", "meu_produto"},
                {"ID", "abc"},
                {"Reg", Record{{"Nota", 7}, {"Justificativa", nullptr}, {"Status", "pedido"}}},
                {"L", List{"a", "b"}},
                {"Empty", List{}},
                {"Zero", 0},
                {"T", true}};
}

struct Case {
  std::string_view tmpl, want;
};

TEST(Execute, EvaluatesFieldsPipelinesAndControl) {
  // Some rows check more than their output. "and 1 0 (fail)" gives 0 only if evaluation stops at
  // the first false argument, since calling fail would end the run. "print 1 2 "a" 3 true" puts a
  // space only between neighbours that are both not text, hence "1 2a3 true".
  for (auto [t, want] : {
           Case{"{{.Produto}}/{{.Reg.Nota}}/{{.Reg.Justificativa}}.", "meu_produto/7/."},
           Case{"{{with .Reg}}{{$.ID}}-{{.Status}}{{end}}", "abc-pedido"},
           Case{"{{with .Reg.Justificativa}}x{{else}}none{{end}}", "none"},
           Case{"{{if .Reg.Justificativa}}a{{else if .Zero}}b{{else if .T}}c{{else}}d{{end}}", "c"},
           Case{"{{if .Empty}}a{{end}}{{if .L}}b{{end}}{{if .Reg}}c{{end}}{{if \"\"}}d{{end}}",
                "bc"},
           Case{"{{range .L}}[{{.}}]{{end}}", "[a][b]"},
           Case{"{{range $i, $v := .L}}{{$i}}={{$v}};{{end}}", "0=a;1=b;"},
           Case{"{{range $k, $v := .Reg}}{{$k}} {{end}}", "Nota Justificativa Status "},
           Case{"{{range .Empty}}x{{else}}none{{end}}", "none"},
           Case{"{{range seq 1 3}}{{.}}{{end}}|{{range seq 3 1}}x{{end}}|", "123||"},
           Case{"{{range $n := seq 6 8}}{{if noteEq $.Reg.Nota $n}}*{{end}}{{$n}}{{end}}", "6*78"},
           Case{"{{.Produto | len}} {{len .L}} {{index .L 1}} {{index .Reg \"Status\"}}",
                "11 2 b pedido"},
           Case{"{{print 1 2 \"a\" 3 true}}", "1 2a3 true"},
           Case{"{{eq .Reg.Nota 7}} {{ne 1 2}} {{lt 1 2}} {{ge \"b\" \"a\"}} {{eq "
                ".Reg.Justificativa nil}} "
                "{{eq 3 1 2 3}} {{eq .Reg.Nota nil}}",
                "true true true true true true false"},
           Case{"{{and 1 0 (fail)}} {{or 0 \"\" \"x\"}} {{or 0 .Zero}} {{not .Empty}} {{.T | and "
                "1}}",
                "0 x 0 true true"},
           Case{"a  {{- .ID -}}  \n b", "aabcb"},
           Case{"x{{/* hidden {{.ID}} */}}y {{- /* trimmed */ -}} z", "xyz"},
           Case{"{{$x := .ID}}{{$x}}{{with .Reg}}{{$x}}{{$y := 1}}{{$y}}{{end}}", "abcabc1"},
           Case{"{{(index .L 0)}}{{(.Reg).Status}}{{-3}} {{`raw\"`}}", "apedido-3 raw&#34;"},
       }) {
    auto got = Render(t, Data());
    // Stops at the first row that fails to render, because the next check dereferences the result.
    ASSERT_TRUE(got) << t << ": " << got.error();
    EXPECT_EQ(*got, want) << t;
  }
}

TEST(Execute, ReportsRuntimeErrors) {
  for (auto [t, want] : {
           Case{"{{.ID.X}}", "can't evaluate field X of text"},
           Case{"{{.Nope}}", "record has no field Nope"},
           Case{"\n{{fail}}", "template: t:2: executing \"t\": error calling fail: boom"},
           Case{"{{range .ID}}{{end}}", "range can't iterate over text"},
           Case{"{{eq .ID 1}}", "incompatible types"},
           Case{"{{index .L 5}}", "index out of range: 5"},
           Case{"{{lt .L 1}}", "incompatible types"},
       }) {
    auto got = Render(t, Data());
    ASSERT_FALSE(got) << t;
    EXPECT_NE(got.error().find(want), std::string::npos) << t << ": " << got.error();
  }
}

}  // namespace
