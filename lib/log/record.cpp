/*
 * Formats one log record as a single line of key=value pairs: time, level, message, then the
 * attributes in the order given. Message, keys and string values go through AppendText, while
 * numbers and booleans are written bare.
 */
#include "lib/log/record.hpp"

#include <fmt/format.h>

#include <ctime>

#include "lib/log/quote.hpp"

namespace slog {
namespace {

void AppendTime(std::string& out, std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // floor, not truncation toward zero, so instants before 1970 still round down.
  const auto ms = floor<milliseconds>(t);
  // Also floored, so the millisecond part stays within 0 to 999: 1 ms before 1970 gives second -1
  // and 999 ms.
  const auto secs = floor<seconds>(ms);
  const std::time_t tt = system_clock::to_time_t(time_point_cast<system_clock::duration>(secs));
  std::tm tm{};
  localtime_r(&tt, &tm);
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}",
                 tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                 (ms - secs).count());
  // The offset is in seconds east of UTC and comes from the local time zone at that instant.
  long offset_min = tm.tm_gmtoff / 60;
  if (offset_min == 0) {
    out += 'Z';
    return;
  }
  char sign = '+';
  // The sign is taken off first so that division and remainder are not negative: -12600 seconds is
  // -210 minutes, written "-03:30".
  if (offset_min < 0) {
    sign = '-';
    offset_min = -offset_min;
  }
  fmt::format_to(std::back_inserter(out), "{}{:02}:{:02}", sign, offset_min / 60, offset_min % 60);
}

struct ValueAppender {
  std::string& out;
  void operator()(std::int64_t v) const { fmt::format_to(std::back_inserter(out), "{}", v); }
  void operator()(std::uint64_t v) const { fmt::format_to(std::back_inserter(out), "{}", v); }
  void operator()(bool v) const { out += v ? "true" : "false"; }
  void operator()(const std::string& v) const { AppendText(out, v); }
};

}  // namespace

std::string FormatRecord(std::chrono::system_clock::time_point t, Level level, std::string_view msg,
                         std::span<const Attr> attrs) {
  std::string out = "time=";
  AppendTime(out, t);
  out += " level=";
  out += LevelName(level);
  out += " msg=";
  AppendText(out, msg);
  for (const Attr& a : attrs) {
    out += ' ';
    AppendText(out, a.key);
    out += '=';
    std::visit(ValueAppender{out}, a.value);
  }
  out += '\n';
  return out;
}

}  // namespace slog
