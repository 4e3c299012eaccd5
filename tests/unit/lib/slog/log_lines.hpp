#pragma once
// Checks on log lines shared by the logger's tests and the request-log layer's tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace log_lines {

// True when `t` has the form 2026-01-02T10:00:00.123 followed by "Z" or an offset ±hh:mm.
inline bool IsLogTime(std::string_view t) {
  auto matches = [](std::string_view s, std::string_view shape) {
    if (s.size() != shape.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != shape[i]) {
        return false;
      }
    }
    return true;
  };
  const std::string_view stamp = t.substr(0, 23),
                         zone = t.substr(std::min<std::size_t>(23, t.size()));
  return matches(stamp, "0000-00-00T00:00:00.000") &&
         (zone == "Z" || matches(zone, "+00:00") || matches(zone, "-00:00"));
}

// The lines of `s` without their leading "time=... " field, after checking its form.
inline std::string WithoutTimes(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    const std::size_t end = std::min(s.find('\n'), s.size() - 1) + 1;
    std::string_view line = s.substr(0, end);
    s.remove_prefix(end);
    const std::size_t space = line.find(' ');
    EXPECT_TRUE(line.starts_with("time=") && space != std::string_view::npos) << line;
    if (space == std::string_view::npos) continue;
    EXPECT_TRUE(IsLogTime(line.substr(5, space - 5))) << line;
    out.append(line.substr(space + 1));
  }
  return out;
}

}  // namespace log_lines
