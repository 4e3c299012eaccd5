#include "lib/markdown/to_html.hpp"

#include <gtest/gtest.h>

namespace {

struct Case {
  std::string_view name, in, want;
};

void ExpectAll(std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    auto got = markdown::ToHTML(c.in);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(ToHTML, WritesPlainCommonMark) {
  ExpectAll({
      {"heading without id", "# Título\n", "<h1>Título</h1>\n"},
      {"soft break stays a line feed", "a\nb\n", "<p>a\nb</p>\n"},
      {"table stays a paragraph", "| a | b |\n|---|---|\n| 1 | 2 |\n",
       "<p>| a | b |\n|---|---|\n| 1 | 2 |</p>\n"},
      {"no strikethrough", "~~x~~\n", "<p>~~x~~</p>\n"},
      {"bare URL is not linked", "www.example.com\n", "<p>www.example.com</p>\n"},
      {"angle autolink", "<https://example.com/a?b=1&c=2>\n",
       "<p><a "
       "href=\"https://example.com/a?b=1&amp;c=2\">https://example.com/a?b=1&amp;c=2</a></p>\n"},
      {"text escaping", "a < b & \"c\" 'd'\n", "<p>a &lt; b &amp; &quot;c&quot; 'd'</p>\n"},
      {"code block", "```json\n{\"a\":\"<b>\"}\n```\n",
       "<pre><code class=\"language-json\">{&quot;a&quot;:&quot;&lt;b&gt;&quot;}\n</code></pre>\n"},
      {"destination escaping in angle form", "[x](<https://h/a b'c>)\n",
       "<p><a href=\"https://h/a%20b&#x27;c\">x</a></p>\n"},
  });
}

// The reference renderer writes XHTML void elements (<br />, <hr />, <img ... />).
TEST(ToHTML, WritesVoidElementsAsHTML) {
  ExpectAll({
      {"hard break by backslash", "a\\\nb\n", "<p>a<br>\nb</p>\n"},
      {"hard break by two spaces", "a  \nb\n", "<p>a<br>\nb</p>\n"},
      {"thematic break", "a\n\n---\n\nb\n", "<p>a</p>\n<hr>\n<p>b</p>\n"},
      {"thematic break in a quote", "> ***\n", "<blockquote>\n<hr>\n</blockquote>\n"},
      {"image with title", "![a *b* `c`](/i.png \"t&\")\n",
       "<p><img src=\"/i.png\" alt=\"a b c\" title=\"t&amp;\"></p>\n"},
      {"image inside a link", "[![x](/i.png)](/p)\n",
       "<p><a href=\"/p\"><img src=\"/i.png\" alt=\"x\"></a></p>\n"},
      {"inline HTML in alt text is text", "![a <b>c</b>](/i.png)\n",
       "<p><img src=\"/i.png\" alt=\"a &lt;b&gt;c&lt;/b&gt;\"></p>\n"},
  });
}

TEST(ToHTML, OmitsRawHTML) {
  ExpectAll({
      {"script block", "<script>alert(1)</script>\n\ntexto\n",
       "<!-- raw HTML omitted -->\n<p>texto</p>\n"},
      {"div block", "<div>\n*x*\n</div>\n", "<!-- raw HTML omitted -->\n"},
      {"inline HTML", "a <b onclick=\"x()\">b</b> c\n",
       "<p>a <!-- raw HTML omitted -->b<!-- raw HTML omitted --> c</p>\n"},
      {"inline comment", "a <!-- x --> b\n", "<p>a <!-- raw HTML omitted --> b</p>\n"},
      {"escaped markup is text", "`<b>` \\<b>\n", "<p><code>&lt;b&gt;</code> &lt;b&gt;</p>\n"},
  });
}

TEST(ToHTML, EmptiesDangerousDestinations) {
  ExpectAll({
      {"javascript link", "[x](javascript:alert(1))\n", "<p><a href=\"\">x</a></p>\n"},
      {"letter case", "[x](JaVaScRiPt:alert(1))\n", "<p><a href=\"\">x</a></p>\n"},
      {"vbscript link", "[x](vbscript:msgbox)\n", "<p><a href=\"\">x</a></p>\n"},
      {"file link", "[x](file:///etc/passwd)\n", "<p><a href=\"\">x</a></p>\n"},
      {"autolink", "<javascript:alert(1)>\n", "<p><a href=\"\">javascript:alert(1)</a></p>\n"},
      {"reference link", "[x]\n\n[x]: javascript:y\n", "<p><a href=\"\">x</a></p>\n"},
      {"data:text/html image", "![i](data:text/html;base64,PHNjcmlwdD4=)\n",
       "<p><img src=\"\" alt=\"i\"></p>\n"},
      {"data image without ;", "![i](data:image/png,AAAA)\n", "<p><img src=\"\" alt=\"i\"></p>\n"},
      {"data link", "[x](data:image/svg;base64,AA)\n", "<p><a href=\"\">x</a></p>\n"},
  });
}

// svg+xml is kept here although the reference renderer's safe mode drops it.
TEST(ToHTML, KeepsImageDataDestinations) {
  ExpectAll({
      {"png", "![i](data:image/png;base64,AAAA)\n",
       "<p><img src=\"data:image/png;base64,AAAA\" alt=\"i\"></p>\n"},
      {"gif link", "[x](DATA:IMAGE/GIF;base64,AA)\n",
       "<p><a href=\"DATA:IMAGE/GIF;base64,AA\">x</a></p>\n"},
      {"jpeg", "![i](data:image/jpeg;base64,AA)\n",
       "<p><img src=\"data:image/jpeg;base64,AA\" alt=\"i\"></p>\n"},
      {"webp", "![i](data:image/webp;base64,AA)\n",
       "<p><img src=\"data:image/webp;base64,AA\" alt=\"i\"></p>\n"},
      {"svg+xml", "![i](data:image/svg+xml;base64,AA)\n",
       "<p><img src=\"data:image/svg+xml;base64,AA\" alt=\"i\"></p>\n"},
      {"ordinary link", "[x](https://example.com/javascript:x)\n",
       "<p><a href=\"https://example.com/javascript:x\">x</a></p>\n"},
  });
}

}  // namespace
