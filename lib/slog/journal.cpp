/*
 * Maps log levels to syslog priorities and their line prefixes, and compares a descriptor's device
 * and inode with JOURNAL_STREAM to tell whether it is the journal's stream.
 */
#include "lib/slog/journal.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace slog {

Priority PriorityOf(Level level) {
  switch (level) {
    case Level::Debug:
      return Priority::Debug;
    case Level::Info:
      return Priority::Info;
    case Level::Warn:
      return Priority::Warning;
    case Level::Error:
      return Priority::Err;
  }
  return Priority::Info;
}

bool IsJournalStream(int fd) {
  const char* v = std::getenv("JOURNAL_STREAM");
  struct stat st {};
  if (!v || fstat(fd, &st) != 0) return false;
  // Device 8 and inode 1234 give "8:1234", which must equal the variable exactly; a descriptor
  // redirected elsewhere differs.
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) == v;
}

std::string_view JournalPrefix(Priority p) {
  switch (p) {
    case Priority::Err:
      return "<3>";
    case Priority::Warning:
      return "<4>";
    case Priority::Info:
      return "<6>";
    case Priority::Debug:
      return "<7>";
  }
  return "<6>";
}

}  // namespace slog
