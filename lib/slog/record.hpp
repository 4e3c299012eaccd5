#pragma once
// The text form of one log record. Pure function; thread-safe.
#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "lib/slog/attr.hpp"
#include "lib/slog/level.hpp"

namespace slog {

// One line, ending in a line feed:
//   time=<local RFC 3339, milliseconds truncated, "Z" or ±hh:mm> level=<L> msg=<m> k=v ...
// Attributes come in the order given. The local time zone is the process's (TZ).
std::string FormatRecord(std::chrono::system_clock::time_point t, Level level, std::string_view msg,
                         std::span<const Attr> attrs);
// The same line appended to `out`, for a caller that keeps one buffer for many lines.
void AppendRecord(std::string& out, std::chrono::system_clock::time_point t, Level level,
                  std::string_view msg, std::span<const Attr> attrs);

}  // namespace slog
