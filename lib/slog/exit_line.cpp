/*
 * Sends the line with one unbuffered write, then `_exit` ends the process without running atexit
 * handlers or destructors.
 */
#include "lib/slog/exit_line.hpp"

#include <unistd.h>

#include <string>

#include "lib/slog/journal.hpp"

namespace slog {

[[noreturn]] void ExitWithLine(std::string_view line, int status) {
  std::string out;
  if (IsJournalStream(STDERR_FILENO)) out = JournalPrefix(Priority::Err);
  out += line;
  (void)!write(STDERR_FILENO, out.data(), out.size());
  _exit(status);
}

}  // namespace slog
