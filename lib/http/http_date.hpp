#pragma once
// Dates in HTTP header fields ("Date", "Last-Modified", "If-Modified-Since", "Expires").
// Pure functions; safe from any thread.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace http {

// The IMF-fixdate form in UTC, e.g. "Mon, 02 Jan 2006 15:04:05 GMT"; fractions of a second
// are dropped.
std::string FormatHTTPDate(std::chrono::system_clock::time_point t);

// Parses the IMF-fixdate form and the two obsolete forms that recipients must still accept:
// RFC 850 ("Monday, 02-Jan-06 15:04:05 GMT", two-digit years 69-99 in the 1900s) and asctime
// ("Mon Jan  2 15:04:05 2006"). Gives nothing for any other text or an impossible date.
// Whole seconds, so every four-digit year fits: a nanosecond clock ends in 2262.
std::optional<std::chrono::sys_seconds> ParseHTTPDate(std::string_view s);

}  // namespace http
