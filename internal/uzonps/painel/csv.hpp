#pragma once
// CSV text as RFC 4180 describes it, for spreadsheets: lines end in CRLF, a cell holding a
// comma, a double quote, CR or LF is quoted with its quotes doubled.
//
// A cell that begins with "=", "+", "-", "@", tab or CR gets an apostrophe in front, so that
// no spreadsheet takes it for a formula; the apostrophe is part of the cell's text.
#include <initializer_list>
#include <string>
#include <string_view>

namespace uzonps::csv {

// UTF-8's byte-order mark: spreadsheets then read the text as UTF-8.
inline constexpr std::string_view kBOM = "\xEF\xBB\xBF";

// Appends `cell` to `out`, prefixed and quoted as needed.
void AppendCell(std::string& out, std::string_view cell);

// Appends the cells separated by commas, then CRLF.
void AppendLine(std::string& out, std::initializer_list<std::string_view> cells);

}  // namespace uzonps::csv
