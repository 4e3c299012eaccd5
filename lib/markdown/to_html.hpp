#pragma once
// CommonMark (no extensions) to an HTML fragment, for pages that show documentation.
//
// The output is HTML, not XHTML: void elements are written `<br>`, `<hr>` and `<img ...>`.
// Headings get no ids; a soft line break stays a line feed. Raw HTML never passes: an HTML
// block becomes "<!-- raw HTML omitted -->\n", inline HTML "<!-- raw HTML omitted -->". A
// link or image destination that begins (in any letter case) with "javascript:",
// "vbscript:", "file:" or "data:" is written as an empty attribute, except "data:image/"
// followed by "png;", "gif;", "jpeg;", "webp;" or "svg+xml;". Text and attributes are
// escaped as the CommonMark reference renderer escapes them.
//
// Thread-safe: each call works on its own document.
#include <expected>
#include <string>
#include <string_view>

namespace markdown {

// Gives the HTML, or an error text when the document could not be parsed or rendered.
std::expected<std::string, std::string> ToHTML(std::string_view markdown);

}  // namespace markdown
