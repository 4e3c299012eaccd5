#include "internal/uzonps/handlerkit/csv.hpp"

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

// What makes a cell quoted: the characters on which a spreadsheet may split it.
constexpr std::string_view kSplits = ",;\t\"\r\n";

bool StartsInnerFormula(char c) { return c == '=' || c == '+' || c == '-' || c == '@'; }

}  // namespace

void AppendCell(std::string& out, std::string_view cell) {
  const bool quote = cell.find_first_of(kSplits) != std::string_view::npos;
  if (quote) out += '"';
  if (StartsFormula(cell)) out += '\'';
  for (std::size_t i = 0; i < cell.size(); ++i) {
    const char c = cell[i];
    out += c;
    if (c == '"' && quote) out += '"';
    // A spreadsheet that splits on another character than the file's does not see the quotes
    // around this cell, and would start a cell of its own after a separator here.
    if (kSplits.find(c) != std::string_view::npos && c != '"') {
      std::size_t next = cell.find_first_not_of('"', i + 1);
      if (next != std::string_view::npos && StartsInnerFormula(cell[next])) out += '\'';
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
