/*
 * Checks the simple case mappings, which turn one code point into exactly one other. Text that
 * would need several code points, such as an upper-case ß, therefore stays as it is, and a
 * malformed byte comes out as U+FFFD.
 */
#include "lib/unicode/case.hpp"

#include <gtest/gtest.h>

TEST(CaseSimple, MapsOneCodePointAtATime) {
  struct Case {
    std::string_view in, lower, upper;
  };
  for (auto [in, lower, upper] : {
           Case{"Ação", "ação", "AÇÃO"},
           Case{"\xC3\x84", "\xC3\xA4", "\xC3\x84"},  // U+00C4
           Case{"İ", "i", "İ"},                       // simple mapping, no combining dot
           Case{"Straße", "straße", "STRAßE"},        // ß has no simple upper-case
           Case{"ǅ", "ǆ", "Ǆ"},
           Case{"a\xFF", "a\xEF\xBF\xBD", "A\xEF\xBF\xBD"},
       }) {
    EXPECT_EQ(unicode::ToLowerSimple(in), lower) << in;
    EXPECT_EQ(unicode::ToUpperSimple(in), upper) << in;
  }
  // The overload for a single code point returns characters without case unchanged.
  EXPECT_EQ(unicode::ToUpperSimple(U'á'), U'Á');
  EXPECT_EQ(unicode::ToUpperSimple(U'1'), U'1');
}
