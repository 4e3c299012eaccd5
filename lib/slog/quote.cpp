/*
 * Decides whether a key or text value can stand bare in a log line, and writes the others in
 * double quotes with escapes. AppendText asks NeedsQuoting first and builds a quoted copy only
 * when it must. NeedsQuoting and Quote share IsPrint, so a character that forces quotes for being
 * unprintable is also one that Quote escapes.
 */
#include "lib/slog/quote.hpp"

#include <utf8proc.h>

#include <array>

#include "lib/unicode/utf8.hpp"

namespace slog {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Letters, marks, numbers, punctuation, symbols and the ASCII space; other spaces,
// controls, format characters and unassigned code points are not printable.
bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7f;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

// Writes exactly `digits` digits, high one first and zero-padded: 0x1b with 2 digits shifts by 4
// for "1", then by 0 for "b".
void AppendHex(std::string& out, char32_t v, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xf];
}

void AppendEscaped(std::string& out, char32_t r) {
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
  }
  if (r < 0x80) {
    out += "\\x";
    AppendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    AppendHex(out, r, 4);
  } else {
    out += "\\U";
    AppendHex(out, r, 8);
  }
}

// The bytes that may appear in a bare value without a closer look: printable ASCII other
// than space, '=' and '"'. Bytes from 0x80 up begin a UTF-8 sequence that decides itself.
constexpr std::array<bool, 256> kBare = [] {
  std::array<bool, 256> t{};
  for (int c = 0x21; c < 0x7f; ++c) t[c] = c != '=' && c != '"';
  return t;
}();

}  // namespace

bool NeedsQuoting(std::string_view s) {
  if (s.empty()) return true;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    if (kBare[p[i]]) {
      ++i;
      continue;
    }
    // An ASCII byte outside the table is a space, a control, DEL, "=" or a double quote, so no
    // decoding is needed.
    if (p[i] < 0x80) return true;
    auto d = unicode::DecodeRune(s.substr(i));
    if (!d.valid || !IsPrint(d.rune)) return true;
    i += d.width;
  }
  return false;
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  while (!s.empty()) {
    auto d = unicode::DecodeRune(s);
    if (!d.valid) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s.front()), 2);
    } else if (d.rune == '"' || d.rune == '\\') {
      // A backslash alone does not force quotes, but inside them it must be doubled, or it would
      // read as the start of an escape.
      out += '\\';
      out += static_cast<char>(d.rune);
    } else if (IsPrint(d.rune)) {
      out.append(s.substr(0, d.width));
    } else {
      AppendEscaped(out, d.rune);
    }
    // For invalid input only the front byte was written, so the decoder must report a width of 1
    // there: more would lose bytes, and 0 would loop for good.
    s.remove_prefix(d.width);
  }
  out += '"';
  return out;
}

void AppendText(std::string& out, std::string_view s) {
  if (NeedsQuoting(s)) {
    out += Quote(s);
  } else {
    out.append(s);
  }
}

}  // namespace slog
