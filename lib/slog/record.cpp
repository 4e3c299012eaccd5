#include "lib/slog/record.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "lib/slog/quote.hpp"

namespace slog {
namespace {

// The local date and clock of one second ("2026-01-02T10:00:00") and its zone ("Z" or
// "-03:00"). localtime_r takes glibc's time-zone lock on every call, so each thread keeps
// the text of the last second it formatted, for the TZ value it was made under: a zone's
// offset only changes on a whole second, and glibc reads new rules only when TZ changes.
struct SecondText {
  std::int64_t secs = 0;
  bool made = false;
  bool tz_set = false;
  std::string tz;
  std::string clock;
  std::string zone;

  bool Matches(std::int64_t s, const char* env_tz) const {
    if (!made || s != secs || tz_set != (env_tz != nullptr)) return false;
    return !env_tz || tz == env_tz;
  }

  void Make(std::int64_t s, const char* env_tz) {
    secs = s;
    tz_set = env_tz != nullptr;
    tz = env_tz ? env_tz : "";
    made = true;
    const auto tt = static_cast<std::time_t>(s);
    std::tm tm{};
    localtime_r(&tt, &tm);
    clock.clear();
    fmt::format_to(std::back_inserter(clock), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}",
                   tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    zone.clear();
    long offset_min = tm.tm_gmtoff / 60;
    if (offset_min == 0) {
      zone = "Z";
      return;
    }
    char sign = '+';
    if (offset_min < 0) {
      sign = '-';
      offset_min = -offset_min;
    }
    fmt::format_to(std::back_inserter(zone), "{}{:02}:{:02}", sign, offset_min / 60,
                   offset_min % 60);
  }
};

void AppendTime(std::string& out, std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // floor, not truncation toward zero, so instants before 1970 still round down.
  const auto ms = floor<milliseconds>(t);
  const auto secs = floor<seconds>(ms);
  thread_local SecondText cache;
  const char* env_tz = std::getenv("TZ");
  if (!cache.Matches(secs.time_since_epoch().count(), env_tz)) {
    cache.Make(secs.time_since_epoch().count(), env_tz);
  }
  const auto milli = static_cast<int>((ms - secs).count());
  out += cache.clock;
  const char digits[4] = {'.', static_cast<char>('0' + milli / 100),
                          static_cast<char>('0' + milli / 10 % 10),
                          static_cast<char>('0' + milli % 10)};
  out.append(digits, sizeof digits);
  out += cache.zone;
}

struct ValueAppender {
  std::string& out;
  void operator()(std::int64_t v) const { out += fmt::format_int(v).c_str(); }
  void operator()(std::uint64_t v) const { out += fmt::format_int(v).c_str(); }
  void operator()(bool v) const { out += v ? "true" : "false"; }
  void operator()(const std::string& v) const { AppendText(out, v); }
};

}  // namespace

void AppendRecord(std::string& out, std::chrono::system_clock::time_point t, Level level,
                  std::string_view msg, std::span<const Attr> attrs) {
  out += "time=";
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
}

std::string FormatRecord(std::chrono::system_clock::time_point t, Level level, std::string_view msg,
                         std::span<const Attr> attrs) {
  std::string out;
  out.reserve(256);
  AppendRecord(out, t, level, msg, attrs);
  return out;
}

}  // namespace slog
