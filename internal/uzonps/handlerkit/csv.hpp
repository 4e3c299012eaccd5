#pragma once
// CSV text as RFC 4180 describes it, for spreadsheets: lines end in CRLF, cells are separated
// by commas or, for spreadsheets in Brazilian settings, by semicolons. A cell holding either
// separator, a tab, a double quote, CR or LF is quoted with its quotes doubled, whichever
// separator the file uses: a spreadsheet that splits on another character than the file's
// (a semicolon or a tab) then still reads it as one cell.
//
// A cell that begins with "=", "+", "-", "@", tab or CR, or with spaces, tabs and double quotes
// before one of the first four, gets an apostrophe in front, so that no spreadsheet takes it
// for a formula, even one that trims the blanks around a cell; the apostrophe is part of the
// cell's text. So does every piece of a cell that follows one of those split characters and
// begins, after any run of spaces, tabs and double quotes, with "=", "+", "-" or "@": a
// spreadsheet splitting on another separator than the file's ignores the quotes around the
// cell and would read the piece as a cell of its own.
#include <initializer_list>
#include <string>
#include <string_view>

namespace uzonps::csv {

// UTF-8's byte-order mark: spreadsheets then read the text as UTF-8.
inline constexpr std::string_view kBOM = "\xEF\xBB\xBF";

// Appends `cell` to `out`, prefixed and quoted as needed.
void AppendCell(std::string& out, std::string_view cell);

// Appends the cells separated by `separator` (',' or ';'), then CRLF.
void AppendLine(std::string& out, std::initializer_list<std::string_view> cells,
                char separator = ',');

}  // namespace uzonps::csv
