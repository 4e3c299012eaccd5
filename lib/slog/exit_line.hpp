#pragma once
// Ending the process on a start-up failure that no logger line carries (a setting refused
// before the logger is set up, templates that cannot be read).
#include <string_view>

namespace slog {

// Writes line (ending in a line feed) to standard error, where the journal files it at
// priority err when standard error is its stream (journal.hpp), and ends the process at once
// with status.
[[noreturn]] void ExitWithLine(std::string_view line, int status);

}  // namespace slog
