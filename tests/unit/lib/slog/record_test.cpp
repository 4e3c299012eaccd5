/*
 * Compares log records byte for byte: the local time stamp, the order of level, message and
 * attributes, and the rule for quoting text. FormatRecord is given fixed moments, so the expected
 * lines are constants, while the zone comes from the process, where ScopedTZ sets it. That setting
 * is shared by all threads, so nothing else may read or change the environment meanwhile.
 */
#include "lib/slog/record.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "lib/slog/quote.hpp"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::system_clock;

// Runs the body with the process time zone set to `tz`, restoring it afterwards.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) {
    // The value is copied because the setenv below may invalidate the pointer from getenv.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library take up the new TZ; localtime_r is not required to look at the variable
    // again by itself.
    tzset();
  }
  ~ScopedTZ() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was not set at all. The destructor then unsets it, since an empty TZ is a
  // different setting from none.
  std::optional<std::string> old_;
};

// 2026-01-02T13:00:00Z plus `us` microseconds.
system_clock::time_point At(long long us) {
  return system_clock::time_point(std::chrono::seconds(1767358800)) + microseconds(us);
}

TEST(FormatRecord, TimeIsLocalWithTruncatedMillisecondsAndOffset) {
  struct Case {
    const char* tz;
    system_clock::time_point t;
    std::string want;
  };
  // POSIX zone strings count westward, so their sign is the reverse of the printed one:
  // <+0530>-5:30 prints +05:30. Milliseconds are cut, not rounded: 123999 microseconds give .123.
  // Before 1970 they are cut downward: -1.5 ms becomes -2 ms, hence 59.998, where cutting towards
  // zero would give .999.
  const std::vector<Case> cases = {
      {"UTC0", At(123999), "2026-01-02T13:00:00.123Z"},
      {"<-03>3", At(123000), "2026-01-02T10:00:00.123-03:00"},
      {"<+0530>-5:30", At(5), "2026-01-02T18:30:00.000+05:30"},
      {"<-0945>9:45", At(0), "2026-01-02T03:15:00.000-09:45"},
      {"UTC0", system_clock::time_point(milliseconds(-1)) - microseconds(500),
       "1969-12-31T23:59:59.998Z"},
      // The offset changes between two consecutive seconds (2026-03-08T07:00:00Z).
      {"EST5EDT,M3.2.0,M11.1.0", system_clock::time_point(std::chrono::seconds(1772953199)),
       "2026-03-08T01:59:59.000-05:00"},
      {"EST5EDT,M3.2.0,M11.1.0", system_clock::time_point(std::chrono::seconds(1772953200)),
       "2026-03-08T03:00:00.000-04:00"},
  };
  for (const auto& c : cases) {
    ScopedTZ tz(c.tz);
    EXPECT_EQ(FormatRecord(c.t, slog::Level::Info, "m", {}),
              "time=" + c.want + " level=INFO msg=m\n")
        << c.tz;
  }
}

TEST(FormatRecord, WritesLevelMessageAndAttributesInCallOrder) {
  ScopedTZ tz("UTC0");
  // The Uint value is the largest that 64 bits hold, so a detour through a signed type would show
  // as -1.
  const std::vector<slog::Attr> attrs = {
      slog::String("metodo", "GET"),
      slog::String("path", "/a b"),
      slog::Int("status", -1),
      slog::Uint("bytes", 18446744073709551615u),
      slog::Bool("ok", false),
      slog::String("ip_real", ""),
      slog::Err("context deadline exceeded"),
  };
  EXPECT_EQ(FormatRecord(At(0), slog::Level::Error, "http_request", attrs),
            "time=2026-01-02T13:00:00.000Z level=ERROR msg=http_request metodo=GET "
            "path=\"/a b\" status=-1 bytes=18446744073709551615 ok=false ip_real=\"\" "
            "err=\"context deadline exceeded\"\n");
  // Keys are quoted by the same rule as messages and values.
  EXPECT_EQ(FormatRecord(At(0), slog::Level::Warn, "a=b", {{slog::Int("k k", 1)}}),
            "time=2026-01-02T13:00:00.000Z level=WARN msg=\"a=b\" \"k k\"=1\n");
}

TEST(Quote, BareOrQuotedWithEscapes) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"abc", "abc"},
      {"localhost/AbCdEfGhIj-000001", "localhost/AbCdEfGhIj-000001"},
      {"a\\b", "a\\b"},  // a lone backslash stays bare
      {"ação", "ação"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"a=b", "\"a=b\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\ b", "\"a\\\\ b\""},
      {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
      {std::string("\0\x01\x1b", 3), "\"\\x00\\x01\\x1b\""},
      {"\x7f", "\"\\x7f\""},
      {"ok\xff\xc3", "\"ok\\xff\\xc3\""},
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},  // an encoded surrogate is invalid
      {"a\u00a0b", "\"a\\u00a0b\""},
      {"\u0085", "\"\\u0085\""},
      {"a\u200bb", "\"a\\u200bb\""},
      {"\u3000", "\"\\u3000\""},
      {"\U000E0001", "\"\\U000e0001\""},
  };
  for (const auto& c : cases) {
    std::string out;
    slog::AppendText(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

// Any byte that is not bare ASCII (a lone byte from 0x80 up is no UTF-8) makes text quoted,
// wherever it stands.
TEST(Quote, EveryByteThatIsNotBareIsFoundWherever) {
  // With 19 letters, each byte is tried at every place of an 8 or 16 byte block and in the tail
  // behind it, which matters to a search that takes several bytes at once.
  const std::string bare = "abcdefghijklmnopqrs";
  for (int b = 0; b < 256; ++b) {
    const bool ok = b >= 0x21 && b <= 0x7e && b != '=' && b != '"';
    for (std::size_t at = 0; at < bare.size(); ++at) {
      std::string s = bare;
      s[at] = static_cast<char>(b);
      EXPECT_EQ(slog::NeedsQuoting(s), !ok) << "byte " << b << " at " << at;
    }
  }
}

}  // namespace
