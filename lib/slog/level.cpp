/*
 * Turns a Level into the fixed word for a log line; a value outside the four reads INFO.
 */
#include "lib/slog/level.hpp"

namespace slog {

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Warn:
      return "WARN";
    case Level::Error:
      return "ERROR";
  }
  return "INFO";
}

}  // namespace slog
