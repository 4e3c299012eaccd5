/*
 * Builds CSV text by appending to the caller's string, with commas between cells and CRLF after
 * each line.
 */
#include "internal/uzonps/csv.hpp"

namespace uzonps::csv {

namespace {

bool StartsFormula(std::string_view s) {
  if (s.empty()) return false;
  switch (s.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

}  // namespace

void AppendCell(std::string& out, std::string_view cell) {
  const bool formula = StartsFormula(cell);
  const bool quote = cell.find_first_of(",\"\r\n") != std::string_view::npos;
  if (quote) out += '"';
  // Goes inside the quotes, so that a spreadsheet takes the cell as text: =1,2 becomes "'=1,2".
  if (formula) out += '\'';
  for (char c : cell) {
    // A quote is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  if (quote) out += '"';
}

void AppendLine(std::string& out, std::initializer_list<std::string_view> cells) {
  bool first = true;
  for (std::string_view c : cells) {
    if (!first) out += ',';
    first = false;
    AppendCell(out, c);
  }
  out += "\r\n";
}

}  // namespace uzonps::csv
