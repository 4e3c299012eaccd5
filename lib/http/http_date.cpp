/*
 * Writes and reads HTTP dates. FormatHTTPDate produces one fixed layout, while ParseHTTPDate tries
 * three in turn. Each parser drives a Scanner whose failure sticks, so it can run all its steps
 * unchecked and ask AtEnd once at the close. The parsers yield raw numbers in Fields, and ToTime
 * alone decides whether they form a real date and time.
 */
#include "lib/http/http_date.hpp"

#include <array>
#include <cstdio>

namespace http {

namespace {

using namespace std::chrono;

// Sunday comes first because FormatHTTPDate indexes this by weekday::c_encoding(), where Sunday is
// 0.
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A left-to-right reader over the text; every step fails once one step has failed.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  // False after any failed step, and also when text is left over, so trailing characters make a
  // layout fail.
  bool AtEnd() const { return ok_ && s_.empty(); }

  void Literal(std::string_view lit) {
    if (ok_ && s_.starts_with(lit)) {
      s_.remove_prefix(lit.size());
    } else {
      ok_ = false;
    }
  }

  // Exactly `width` digits.
  int Number(std::size_t width) {
    int v = 0;
    for (std::size_t i = 0; i < width; ++i) {
      if (!ok_ || s_.empty() || s_[0] < '0' || s_[0] > '9') {
        ok_ = false;
        return 0;
      }
      v = v * 10 + (s_[0] - '0');
      s_.remove_prefix(1);
    }
    return v;
  }

  // A day of the month padded to two places with a space or a zero, or one digit alone.
  int PaddedDay() {
    // After an optional space, the second character decides the width: "16" and "06" are read as
    // two digits, while " 6" followed by a space is read as one.
    if (ok_ && !s_.empty() && s_[0] == ' ') s_.remove_prefix(1);
    if (ok_ && s_.size() >= 2 && s_[1] >= '0' && s_[1] <= '9') return Number(2);
    return Number(1);
  }

  // One of `names`, giving its index.
  template <std::size_t N>
  int Name(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; ok_ && i < N; ++i) {
      if (s_.starts_with(names[i])) {
        s_.remove_prefix(names[i].size());
        return static_cast<int>(i);
      }
    }
    // The 0 returned here looks like a valid index; only ok_ marks the failure, so results count
    // only once AtEnd has held.
    ok_ = false;
    return 0;
  }

 private:
  std::string_view s_;
  bool ok_ = true;
};

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

void Clock(Scanner& sc, Fields& f) {
  f.hour = sc.Number(2);
  sc.Literal(":");
  f.minute = sc.Number(2);
  sc.Literal(":");
  f.second = sc.Number(2);
}

std::optional<Fields> ParseIMF(std::string_view s) {
  Scanner sc(s);
  Fields f;
  sc.Name(kDays);
  sc.Literal(", ");
  f.day = sc.Number(2);
  sc.Literal(" ");
  // Name counts from 0 but calendar months from 1: "Nov" has index 10 and gives 11.
  f.month = sc.Name(kMonths) + 1;
  sc.Literal(" ");
  f.year = sc.Number(4);
  sc.Literal(" ");
  Clock(sc, f);
  sc.Literal(" GMT");
  if (!sc.AtEnd()) return std::nullopt;
  return f;
}

std::optional<Fields> ParseRFC850(std::string_view s) {
  Scanner sc(s);
  Fields f;
  sc.Name(kLongDays);
  sc.Literal(", ");
  f.day = sc.Number(2);
  sc.Literal("-");
  f.month = sc.Name(kMonths) + 1;
  sc.Literal("-");
  int yy = sc.Number(2);
  // Two-digit years 69 to 99 mean 1969 to 1999, and 00 to 68 mean 2000 to 2068.
  f.year = yy >= 69 ? 1900 + yy : 2000 + yy;
  sc.Literal(" ");
  Clock(sc, f);
  sc.Literal(" GMT");
  if (!sc.AtEnd()) return std::nullopt;
  return f;
}

std::optional<Fields> ParseAsctime(std::string_view s) {
  Scanner sc(s);
  Fields f;
  sc.Name(kDays);
  sc.Literal(" ");
  f.month = sc.Name(kMonths) + 1;
  sc.Literal(" ");
  f.day = sc.PaddedDay();
  sc.Literal(" ");
  Clock(sc, f);
  sc.Literal(" ");
  f.year = sc.Number(4);
  if (!sc.AtEnd()) return std::nullopt;
  return f;
}

std::optional<sys_seconds> ToTime(const Fields& f) {
  year_month_day ymd{year{f.year}, month{static_cast<unsigned>(f.month)},
                     day{static_cast<unsigned>(f.day)}};
  // ok() refuses dates such as 30 February or day 0. The time needs only upper bounds, since
  // Number cannot give a negative value; second 60 is refused.
  if (!ymd.ok() || f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  return sys_days{ymd} + hours{f.hour} + minutes{f.minute} + seconds{f.second};
}

}  // namespace

std::string FormatHTTPDate(system_clock::time_point t) {
  // floor rounds towards the past even before 1970, which keeps secs - days from going negative:
  // half a second before the epoch gives 23:59:59 on 31 December 1969.
  auto secs = floor<seconds>(t);
  auto days = floor<std::chrono::days>(secs);
  year_month_day ymd{days};
  hh_mm_ss hms{secs - days};
  weekday wd{days};
  char buf[40];
  // Passing data() to %s works because the tables hold string literals, which end in a NUL. A
  // four-digit year makes 29 characters, within buf.
  int n = std::snprintf(
      buf, sizeof buf, "%s, %02u %s %04d %02d:%02d:%02d GMT", kDays[wd.c_encoding()].data(),
      static_cast<unsigned>(ymd.day()), kMonths[static_cast<unsigned>(ymd.month()) - 1].data(),
      static_cast<int>(ymd.year()), static_cast<int>(hms.hours().count()),
      static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  return std::string(buf, static_cast<std::size_t>(n));
}

std::optional<sys_seconds> ParseHTTPDate(std::string_view s) {
  for (auto parse : {ParseIMF, ParseRFC850, ParseAsctime}) {
    // The first layout that matches is final: if ToTime then refuses its numbers, the result is
    // empty and no other layout is tried.
    if (auto f = parse(s)) return ToTime(*f);
  }
  return std::nullopt;
}

}  // namespace http
