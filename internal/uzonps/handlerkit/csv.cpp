#include "internal/uzonps/handlerkit/csv.hpp"

namespace uzonps::csv {

namespace {

// What makes a cell quoted: the characters on which a spreadsheet may split it.
constexpr std::string_view kSplits = ",;\t\"\r\n";

bool FormulaChar(char c) { return c == '=' || c == '+' || c == '-' || c == '@'; }

// What a spreadsheet that trims a cell's blanks, and ignores the quotes it does not expect,
// skips before it looks for a formula.
constexpr std::string_view kBlanks = " \t\"";

bool PieceStartsFormula(std::string_view s, std::size_t first_not_blank) {
  return first_not_blank < s.size() && FormulaChar(s[first_not_blank]);
}

}  // namespace

void AppendCell(std::string& out, std::string_view cell) {
  const bool quote = cell.find_first_of(kSplits) != std::string_view::npos;
  if (quote) out += '"';
  // The first character at or after a place that is not a blank: one search for a run of
  // blanks, however many split characters (tabs) it holds.
  std::size_t not_blank = cell.find_first_not_of(kBlanks);
  const bool leading = !cell.empty() && (cell.front() == '\t' || cell.front() == '\r');
  if (leading || PieceStartsFormula(cell, not_blank)) out += '\'';
  for (std::size_t i = 0; i < cell.size(); ++i) {
    const char c = cell[i];
    out += c;
    if (c == '"' && quote) out += '"';
    // A spreadsheet that splits on another character than the file's does not see the quotes
    // around this cell, and would start a cell of its own after a separator here.
    if (kSplits.find(c) != std::string_view::npos && c != '"') {
      if (not_blank != std::string_view::npos && not_blank <= i) {
        not_blank = cell.find_first_not_of(kBlanks, i + 1);
      }
      if (PieceStartsFormula(cell, not_blank)) out += '\'';
    }
  }
  if (quote) out += '"';
}

void AppendLine(std::string& out, std::initializer_list<std::string_view> cells, char separator) {
  bool first = true;
  for (std::string_view c : cells) {
    if (!first) out += separator;
    first = false;
    AppendCell(out, c);
  }
  out += "\r\n";
}

}  // namespace uzonps::csv
