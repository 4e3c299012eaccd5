/*
 * Renders small templates and checks that a value is escaped for the place where it stands:
 * element text, attribute, URL, script, style or comment. Tables of cases go to ExpectRenders,
 * which passes template and data to Render and compares the whole output. The last test expects
 * Render to fail and looks for part of the error text. ZgotmplZ in an expected output stands where
 * a value was refused and replaced instead of escaped.
 */
#include "lib/tmpl/escape.hpp"

#include <gtest/gtest.h>

#include "tests/unit/lib/tmpl/render.hpp"

namespace {

using tmpl::List;
using tmpl::Record;
using tmpl::Value;
using tmpl_test::Render;

// Both string_view members must point at text that outlives the table; the cases use string
// literals.
struct Case {
  std::string_view tmpl;
  Value data;
  std::string_view want;
};

// ASSERT_TRUE leaves only this function, so a template that fails to render ends its own table,
// while a wrong output lets the next case run.
void ExpectRenders(std::initializer_list<Case> cases) {
  for (const auto& [t, data, want] : cases) {
    auto got = Render(t, data);
    ASSERT_TRUE(got) << t << ": " << got.error();
    EXPECT_EQ(*got, want) << t << " with " << tmpl::ToText(data);
  }
}

TEST(Escape, ElementTextAndRcdata) {
  // Textarea and title hold text in which only their own end tag counts, so escaping "<" keeps a
  // value from closing them. Tag names match in either case: </title> ends <TITLE>, and the next
  // value is escaped as element text again.
  ExpectRenders({
      {"<p>{{.}}</p>", "<b>\"x\" & 'y'</b>",
       "<p>&lt;b&gt;&#34;x&#34; &amp; &#39;y&#39;&lt;/b&gt;</p>"},
      {"{{.}}", std::string("a\0b", 3), "a\uFFFDb"},
      {"<textarea name=j>{{.}}</textarea>", "</textarea><script>",
       "<textarea name=j>&lt;/textarea&gt;&lt;script&gt;</textarea>"},
      {"<TITLE>{{.}}</title><p>{{.}}", "<i>", "<TITLE>&lt;i&gt;</title><p>&lt;i&gt;"},
      {"<!DOCTYPE html><p>{{.}}</p>", 7, "<!DOCTYPE html><p>7</p>"},
  });
}

TEST(Escape, AttributeValues) {
  // Without quotes a blank would end the value, so blanks, "=" and backquotes are encoded too: a
  // b=c` becomes a&#32;b&#61;c&#96;. An empty unquoted value gets a filler, because the next word
  // in the tag could otherwise be read as the value.
  ExpectRenders({
      {"<input value=\"{{.}}\">", "\" onfocus=\"x", "<input value=\"&#34; onfocus=&#34;x\">"},
      {"<input value='{{.}}'>", "' x&", "<input value='&#39; x&amp;'>"},
      {"<input value={{.}} checked>", "a b=c`", "<input value=a&#32;b&#61;c&#96; checked>"},
      {"<input value={{.}}>", "", "<input value=ZgotmplZ>"},
      {"<input type=radio {{if .}}checked{{end}} value=\"{{.}}\">", true,
       "<input type=radio checked value=\"true\">"},
  });
}

TEST(Escape, UrlAttributes) {
  // A value at the start of a URL could choose the scheme, so javascript, data and vbscript are
  // replaced, even with capitals or a leading blank. After a fixed part such as /u/ it no longer
  // can, and "javascript:" stays as plain path text. After "?" the value is a single query part,
  // so "&", "=" and "/" are encoded as well. An existing %41 in a path is kept, not encoded twice.
  ExpectRenders({
      {"<a href=\"{{.}}\">", "javascript:alert(1)", "<a href=\"#ZgotmplZ\">"},
      {"<a href=\"{{.}}\">", " JavaScript:x", "<a href=\"#ZgotmplZ\">"},
      {"<img src='{{.}}'>", "data:text/html,x", "<img src='#ZgotmplZ'>"},
      {"<a href=\"{{.}}\">", "HTTPS://ex.com/a b?c=d&e",
       "<a href=\"HTTPS://ex.com/a%20b?c=d&amp;e\">"},
      {"<a href=\"{{.}}\">", "mailto:a@b.c", "<a href=\"mailto:a@b.c\">"},
      {"<a href={{.}}>", "/x/%41\"y", "<a href=/x/%41%22y>"},
      {"<a href=\"/u/{{.}}/form\">",
       "a b/<c>:javascript:", "<a href=\"/u/a%20b/%3cc%3e:javascript:/form\">"},
      {"<a href=\"/s?q={{.}}\">", "a&b=c d/\xC3\xA9", "<a href=\"/s?q=a%26b%3dc%20d%2f%c3%a9\">"},
      {"<form hx-patch=\"/api/{{.}}\" action=\"{{.}}\">", "x\" y",
       "<form hx-patch=\"/api/x%22%20y\" action=\"x%22%20y\">"},
      {"<div hx-get=\"{{.}}\" hx-delete='{{.}}'>", "vbscript:x",
       "<div hx-get=\"#ZgotmplZ\" hx-delete='#ZgotmplZ'>"},
      {"<a href=\"{{if .}}/a?x={{else}}/b?y={{end}}{{.}}\">", "1 2", "<a href=\"/a?x=1%202\">"},
  });
}

TEST(Escape, EveryUrlValuedAttributeIsFiltered) {
  // The list includes capitals and prefixed names, such as XLink:HREF and xmlns:svg. The name is
  // used twice in the tag to cover the quoted and the unquoted form.
  for (std::string name :
       {"action",     "archive", "background", "cite",       "classid",  "codebase", "data",
        "formaction", "href",    "icon",       "longdesc",   "manifest", "poster",   "profile",
        "src",        "usemap",  "xmlns",      "XLink:HREF", "svg:href", "xmlns:svg"}) {
    auto got = Render("<x " + name + "=\"{{.}}\" " + name + "={{.}}>", "javascript:alert(1)");
    ASSERT_TRUE(got) << name << ": " << got.error();
    EXPECT_EQ(*got, "<x " + name + "=\"#ZgotmplZ\" " + name + "=#ZgotmplZ>");
  }
  // Names that merely contain "href" count as ordinary attributes, so the same value passes
  // unchanged.
  ExpectRenders({
      {"<p data-href=\"{{.}}\" hrefx=\"{{.}}\">", "javascript:x",
       "<p data-href=\"javascript:x\" hrefx=\"javascript:x\">"},
  });
}

TEST(Escape, SrcsetIsAListOfUrls) {
  // Each action in a srcset is checked as a URL of its own: A passes, B is replaced, and the 1x
  // and 2x written in the template stay.
  Value ab = Record{{"A", "/a.png"}, {"B", "javascript:x"}};
  ExpectRenders({
      {"<img srcset=\"{{.}}\">", "javascript:x 1x", "<img srcset=\"#ZgotmplZ\">"},
      {"<img srcset=\"{{.A}} 1x, {{.B}} 2x\">", ab, "<img srcset=\"/a.png 1x, #ZgotmplZ 2x\">"},
      // A value cannot add a candidate of its own: its commas and blanks are encoded.
      {"<img srcset=\"{{.}} 2x\">", "/b,c.png 1x, javascript:y",
       "<img srcset=\"/b%2cc.png%201x%2c%20javascript:y 2x\">"},
      {"<img srcset='/i/{{.}}.png 2x'>", "a,b", "<img srcset='/i/a%2cb.png 2x'>"},
  });
}

TEST(Escape, ScriptValuesBecomeLiterals) {
  Value rec = Record{{"a", 1}, {"b", List{true, nullptr, "</script>"}}};
  ExpectRenders({
      {"<script>var x = {{.}};</script>", "</script><b>'\"&\\",
       "<script>var x = "
       "\"\\u003c/script\\u003e\\u003cb\\u003e\\u0027\\u0022\\u0026\\\\\";</script>"},
      {"<script>var x = {{.}};</script>", 5, "<script>var x =  5 ;</script>"},
      // Bare literals keep apart from the tokens beside them.
      {"<script>var y = 1-{{.N}}; return{{.B}}</script>", Record{{"N", -1}, {"B", true}},
       "<script>var y = 1- -1 ; return true </script>"},
      {"<script>f({{.}})</script>", rec,
       "<script>f({\"a\":1,\"b\":[true,null,\"\\u003c/script\\u003e\"]})</script>"},
      {"<script>f({{.}})</script>", "\xE2\x80\xA8\n\xff",
       "<script>f(\"\\u2028\\n\\ufffd\")</script>"},
      {"<script>var s = '{{.}}'; var d = \"{{.}}\";</script>", "'; alert(1); '",
       "<script>var s = '\\u0027; alert(1); \\u0027'; var d = \"\\u0027; alert(1); "
       "\\u0027\";</script>"},
      {"<script>var r = /{{.}}/.test(x) / 2;</script>", "a.b/c",
       "<script>var r = /a\\.b\\/c/.test(x) / 2;</script>"},
      {"<button onclick=\"f({{.}})\">", "a\"b<",
       "<button onclick=\"f(&#34;a\\u0022b\\u003c&#34;)\">"},
      {"<button onclick=\"f(&quot;{{.}}&quot;)\">", "x\"",
       "<button onclick=\"f(&quot;x\\u0022&quot;)\">"},
      {"<button hx-vals='{\"j\": {{.}}}' hx-on:click=\"f('{{.}}')\">", "1, \"finalizar\": true",
       "<button hx-vals='{\"j\": &#34;1, \\u0022finalizar\\u0022: true&#34;}' "
       "hx-on:click=\"f('1, \\u0022finalizar\\u0022: true')\">"},
      {"<script>{{.}}</script><p>{{.}}</p>", "<", "<script>\"\\u003c\"</script><p>&lt;</p>"},
  });
}

TEST(Escape, StyleUsesASafeFilter) {
  // CSS values are filtered, not escaped: #fff and 10.5px pass as they are, while a value with
  // other syntax is replaced as a whole, inside a CSS string too.
  ExpectRenders({
      {"<p style=\"color: {{.}}\">", "#fff", "<p style=\"color: #fff\">"},
      {"<p style=\"color: {{.}}\">", "red; background: url(x)", "<p style=\"color: ZgotmplZ\">"},
      {"<style>p { width: {{.}} }</style>", "10.5px", "<style>p { width: 10.5px }</style>"},
      {"<style>p { color: {{.}} }</style>", "expression(alert(1))",
       "<style>p { color: ZgotmplZ }</style>"},
      {"<style>p { font-family: \"{{.}}\" }</style>", "a\"</style>",
       "<style>p { font-family: \"ZgotmplZ\" }</style>"},
  });
}

TEST(Escape, TrustedTextIsWrittenAsItIsOutsideScripts) {
  // Trusted text skips the escaping in element text and URL attributes, so whoever wraps it must
  // supply text that already fits there. In a script it is handled like any other string:
  // "</script>" still becomes an escaped literal.
  const Value t = tmpl::Trusted{"<svg><title>a&b</title></svg>"};
  ExpectRenders({
      {"<p>{{.}}</p>", t, "<p><svg><title>a&b</title></svg></p>"},
      {"<a href=\"{{.}}\">", tmpl::Trusted{"/p?x=a+b&y=1"}, "<a href=\"/p?x=a+b&y=1\">"},
      {"<script>var s = {{.}};</script>", tmpl::Trusted{"</script>"},
       "<script>var s = \"\\u003c/script\\u003e\";</script>"},
      {"<a onclick=\"f('{{.}}')\">", tmpl::Trusted{"')"}, "<a onclick=\"f('\\u0027)')\">"},
      {"{{if .}}y{{else}}n{{end}}", tmpl::Trusted{""}, "n"},
  });
}

TEST(Escape, ActionsInCommentsAreDropped) {
  // Once the comment closes, escaping resumes for the surrounding context, so the value after
  // "-->" is written as element text. A line comment in a script ends at its newline, which must
  // be kept or it would swallow the statement below.
  ExpectRenders({
      {"<!-- {{.}} -->{{.}}", "<x>", "<!--  -->&lt;x&gt;"},
      {"<script>// {{.}}\nvar a = 1; /* {{.}} */</script>", "x",
       "<script>// \nvar a = 1; /*  */</script>"},
      {"<style>/* {{.}} */</style>", "x", "<style>/*  */</style>"},
  });
}

TEST(Escape, TemplatesAreSpecialisedPerCallingContext) {
  // The body of "v" is escaped anew for each place that calls it, so a single definition and value
  // give four outputs: attribute, URL, element text and script literal. "r" calls itself in the
  // context it started in, so working out its escaping must come to an end; the inner call gets 0
  // and writes nothing.
  ExpectRenders({
      {"{{define \"v\"}}{{.}}{{end}}<a title=\"{{template \"v\" .}}\" href=\"{{template \"v\" "
       ".}}\">"
       "{{template \"v\" .}}</a><script>var x = {{template \"v\" .}}</script>",
       "javascript:\"<",
       "<a title=\"javascript:&#34;&lt;\" href=\"#ZgotmplZ\">javascript:&#34;&lt;</a>"
       "<script>var x = \"javascript:\\u0022\\u003c\"</script>"},
      {"{{define \"r\"}}{{if .}}<b>{{template \"r\" 0}}</b>{{end}}{{end}}{{template \"r\" 1}}",
       {},
       "<b></b>"},
  });
}

TEST(Escape, RejectsContextsThatCannotBeMadeSafe) {
  struct Bad {
    std::string_view tmpl, want;
  };
  // Templates are rejected for what they could do, with no data passed to Render: both ways
  // through a branch must end in the same context. In the URL case the value would stand after "?"
  // or at the very start, which need different escaping. In the script case "/a/" is a division
  // after x and a regex without it.
  for (auto [t, want] : {
           Bad{"<a href=\"{{if .}}x\"{{end}}>", "{{if}} branches end in different contexts"},
           Bad{"{{with .}}<script>{{end}}", "{{with}} branches end in different contexts"},
           Bad{"{{range .}}<a href=\"{{end}}", "{{range}}"},
           Bad{"<div {{.}}>", "action in an attribute name"},
           Bad{"<div x{{.}}>", "action in an attribute name"},
           Bad{"<{{.}}>", "action in a tag name"},
           Bad{"<script>var t = `{{.}}`</script>", "template literal"},
           Bad{"<a href=\"{{if .}}/x?{{end}}{{.}}\">", "ambiguous part of a URL"},
           Bad{"<script>{{if .}}x{{end}}/a/</script>", "'/' could start a division"},
           Bad{"<a href=\"", "ends in a non-text context"},
           Bad{"{{template \"nope\" .}}", "no such template \"nope\""},
           Bad{"{{define \"d\"}}{{if .}}{{template \"d\" 0}}{{else}}/x?{{end}}{{end}}"
               "<a href=\"{{template \"d\" 1}}\">",
               "calls itself and ends in a different context"},
       }) {
    auto got = Render(t);
    ASSERT_FALSE(got) << t;
    // A part of the message is enough, so each entry names just the words that tell its cause from
    // the others.
    EXPECT_NE(got.error().find(want), std::string::npos) << t << ": " << got.error();
  }
}

}  // namespace
