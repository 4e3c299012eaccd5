#pragma once
// Record levels, ordered by severity.
#include <string_view>

namespace slog {

enum class Level { Debug = -4, Info = 0, Warn = 4, Error = 8 };

// "DEBUG", "INFO", "WARN" or "ERROR".
std::string_view LevelName(Level level);

}  // namespace slog
