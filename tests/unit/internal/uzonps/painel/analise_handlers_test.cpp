/*
 * Checks two validators of text parameters: one turns a month count into a number or nothing, the
 * other accepts or refuses a date.
 */
#include "internal/uzonps/painel/analise_handlers.hpp"

#include <gtest/gtest.h>

namespace {

TEST(MesesDoParametro, OneToThirtySixDigitsOnly) {
  struct Case {
    std::string_view in;
    std::optional<std::int64_t> want;
  };
  // Empty input means the default of 12 and is not an error; 1 and 36 are the inclusive ends of
  // the range.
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
  // "+025-03-05" has the right length and dashes, so each digit position must be checked too.
  // 2025-02-29 fails because 2025 is not a leap year.
  for (std::string_view bad :
       {"2025-02-29", "2025-13-01", "2025-00-10", "2025-3-5", "25-03-05", "2025/03/05",
        "2025-03-05T00", "0000-01-01", "+025-03-05", "2025-03-+5", ""}) {
    EXPECT_FALSE(uzonps::DataValida(bad)) << bad;
  }
}

}  // namespace
