/*
 * Checks formatting and parsing of HTTP dates against calendar values built with std::chrono.
 * Expected times are written as dates rather than raw second counts, and a final round trip ties
 * both directions together.
 */
#include "lib/http/http_date.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

constexpr sys_seconds kRef = sys_days{2006y / January / 2} + 15h + 4min + 5s;

TEST(FormatHTTPDate, WritesIMFFixdateInUTCWithoutFraction) {
  // The fraction is cut off, not rounded: 5.999 seconds is still written as 05.
  EXPECT_EQ(http::FormatHTTPDate(kRef + 999ms), "Mon, 02 Jan 2006 15:04:05 GMT");
  EXPECT_EQ(http::FormatHTTPDate(sys_days{1999y / December / 31} + 23h + 59min + 59s),
            "Fri, 31 Dec 1999 23:59:59 GMT");
}

TEST(ParseHTTPDate, AcceptsTheThreeForms) {
  // These are the IMF-fixdate, RFC 850 and asctime forms. In asctime a one-digit day may be padded
  // with a space or a zero.
  for (std::string_view s : {"Mon, 02 Jan 2006 15:04:05 GMT", "Monday, 02-Jan-06 15:04:05 GMT",
                             "Mon Jan  2 15:04:05 2006", "Mon Jan 02 15:04:05 2006"}) {
    auto t = http::ParseHTTPDate(s);
    ASSERT_TRUE(t.has_value()) << s;
    EXPECT_EQ(*t, kRef) << s;
  }
}

TEST(ParseHTTPDate, TwoDigitYearsFrom69AreLastCentury) {
  // Year 70 becomes 1970, so this date is the epoch itself, while 68 becomes 2068.
  EXPECT_EQ(http::ParseHTTPDate("Thursday, 01-Jan-70 00:00:00 GMT"), system_clock::time_point{});
  EXPECT_EQ(http::ParseHTTPDate("Sunday, 01-Jan-68 00:00:00 GMT"), sys_days{2068y / January / 1});
}

TEST(ParseHTTPDate, EveryFourDigitYearFits) {
  struct Case {
    std::string_view text;
    sys_seconds want;
  };
  // A 64-bit count of nanoseconds from 1970 reaches only from 1677 to 2262, so years such as 1,
  // 2263 and 9999 need a result in a coarser unit. 86399s is 23:59:59.
  for (const auto& c : {
           Case{"Mon, 01 Jan 0001 00:00:00 GMT", sys_days{1y / January / 1}},
           Case{"Fri, 31 Dec 1677 23:59:59 GMT", sys_days{1677y / December / 31} + 86399s},
           Case{"Thu, 01 Jan 2263 00:00:00 GMT", sys_days{2263y / January / 1}},
           Case{"Tue, 01 Jan 9889 00:00:00 GMT", sys_days{9889y / January / 1}},
           Case{"Fri Dec 31 23:59:59 9999", sys_days{9999y / December / 31} + 86399s},
       }) {
    EXPECT_EQ(http::ParseHTTPDate(c.text), c.want) << c.text;
  }
}

TEST(ParseHTTPDate, RejectsOtherTextAndImpossibleDates) {
  // Parsing is strict: a one-digit day without padding, a trailing space, a zone other than GMT
  // and an unknown weekday name each make the whole date invalid.
  for (std::string_view s :
       {"", "Mon, 02 Jan 2006 15:04:05 UTC", "Mon, 2 Jan 2006 15:04:05 GMT",
        "Mon, 02 Jan 2006 15:04:05 GMT ", "2006-01-02T15:04:05Z", "Mon, 30 Feb 2006 15:04:05 GMT",
        "Mon, 02 Jan 2006 24:00:00 GMT", "Mon, 02 Jan 2006 15:60:05 GMT",
        "Xyz, 02 Jan 2006 15:04:05 GMT", "Mon, 02 Foo 2006 15:04:05 GMT"}) {
    EXPECT_FALSE(http::ParseHTTPDate(s).has_value()) << s;
  }
}

TEST(HTTPDate, FormatThenParseIsIdentityOnWholeSeconds) {
  // A leap day, so the round trip also passes through 29 February.
  auto t = sys_days{2024y / February / 29} + 1h + 2min + 3s;
  EXPECT_EQ(http::ParseHTTPDate(http::FormatHTTPDate(t)), t);
}

}  // namespace
