/*
 * Pins how three query-string helpers treat odd input: the page parser falls back to 1, the month
 * parser refuses with nullopt, and the date check demands a real calendar day in a fixed form.
 */
#include "internal/uzonps/handlerkit/query_params.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PaginaDoParametro, ReadsALeadingInteger) {
  struct Case {
    std::string_view in;
    std::int64_t want;
  };
  // Text after the digits is dropped, and leading blanks and one plus sign are skipped. A value
  // past the 64-bit maximum gives 1, not the maximum.
  for (auto [in, want] :
       {Case{"3", 3}, Case{"0", 1}, Case{"-2", 1}, Case{"abc", 1}, Case{"7xyz", 7}, Case{"  +5", 5},
        Case{"", 1}, Case{"+", 1}, Case{"9223372036854775807", 9223372036854775807},
        Case{"9223372036854775808", 1}, Case{"99999999999999999999", 1},
        Case{"92233720368547758087", 1},  // once wrapped around to 7
        Case{"+-5", 1}, Case{"-9223372036854775808", 1}, Case{" \t12 ", 12}}) {
    EXPECT_EQ(uzonps::PaginaDoParametro(in), want) << in;
  }
}

TEST(MesesDoParametro, OneToThirtySixDigitsOnly) {
  struct Case {
    std::string_view in;
    std::optional<std::int64_t> want;
  };
  // Only an empty value gets the default of 12; a malformed one is refused.
  for (auto [in, want] : {
           Case{"", 12}, Case{"1", 1}, Case{"36", 36}, Case{"0", std::nullopt},
           Case{"37", std::nullopt}, Case{"-3", std::nullopt}, Case{"+3", std::nullopt},
           Case{" 3", std::nullopt}, Case{"3x", std::nullopt},
           Case{"99999999999999999999", std::nullopt},  // beyond 64 bits
       }) {
    EXPECT_EQ(uzonps::MesesDoParametro(in), want) << in;
  }
}

TEST(DataValida, CalendarDatesWrittenYYYYMMDD) {
  for (std::string_view ok : {"2025-03-05", "2024-02-29", "0001-01-01", "9999-12-31"}) {
    EXPECT_TRUE(uzonps::DataValida(ok)) << ok;
  }
  // "2025-03-+5" has the right length and dashes, so only checking each digit rejects it.
  for (std::string_view bad :
       {"2025-02-29", "2025-13-01", "2025-00-10", "2025-3-5", "25-03-05", "2025/03/05",
        "2025-03-05T00", "0000-01-01", "+025-03-05", "2025-03-+5", ""}) {
    EXPECT_FALSE(uzonps::DataValida(bad)) << bad;
  }
}

}  // namespace
