/*
 * Builds CSV by appending to the caller's string: AppendLine places separators and line ends, and
 * AppendCell decides on prefix and quotes cell by cell.
 */
#include "internal/uzonps/painel/csv.hpp"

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
  bool quote = false;
  for (char c : cell) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') {
      quote = true;
      break;
    }
  }
  if (quote) out += '"';
  // Goes inside the opening quote, so that it belongs to the cell: =1,2 is written as "'=1,2".
  if (formula) out += '\'';
  // Each pass copies up to and including the next quote and adds a second one; a"b becomes "a""b".
  // Without `quote` there is none to find.
  for (std::size_t at; quote && (at = cell.find('"')) != std::string_view::npos;) {
    out.append(cell.substr(0, at + 1));
    out += '"';
    cell.remove_prefix(at + 1);
  }
  out.append(cell);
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
