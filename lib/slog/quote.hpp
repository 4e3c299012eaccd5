#pragma once
// How keys and text values appear in a log line. Pure functions; thread-safe.
#include <string>
#include <string_view>

namespace slog {

// True when `s` cannot be written bare: it is empty, or holds a space, "=", a double quote,
// a control character, any other non-printing or space character, or invalid UTF-8.
// A backslash alone does not count.
bool NeedsQuoting(std::string_view s);

// `s` as a double-quoted string with backslash escapes: \a \b \f \n \r \t \v \" \\,
// \xNN for other ASCII controls, DEL and each invalid byte, \uNNNN or \UNNNNNNNN for other
// non-printing characters. Printable characters are kept as they are.
std::string Quote(std::string_view s);

// Appends `s` bare, or quoted when NeedsQuoting(s).
void AppendText(std::string& out, std::string_view s);

}  // namespace slog
