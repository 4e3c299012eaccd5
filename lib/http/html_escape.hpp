#pragma once
#include <string>
#include <string_view>

namespace http {

// Escapes & < > " ' as &amp; &lt; &gt; &#34; &#39; for HTML text and quoted attributes, and
// replaces a NUL byte by U+FFFD, which browsers would otherwise render as such anyway.
std::string HtmlEscape(std::string_view s);

}  // namespace http
