/*
 * Exercises the conditional request rules: CheckPreconditions maps a method, request headers and a
 * resource's validators to pass, 304 or 412, IfRangeHolds decides whether a range may still be
 * served, and WriteNotModified strips a 304 response. The first two take the same kind of
 * validators, an entity tag and a modification time, and most rows run against tag "v1" and a time
 * half a second past kAt. The tests are tables, so a new rule is usually a new row with its own
 * label.
 */
#include "lib/http/preconditions.hpp"

#include <gtest/gtest.h>

#include "lib/http/testing/recorder.hpp"

namespace {

using http::Precondition;
using namespace std::chrono;

constexpr std::string_view kAt = "Tue, 14 Nov 2023 22:13:20 GMT";  // 1700000000
// One second before and one second after kAt, the smallest steps an HTTP date can express, so the
// rows using them pin the comparison at its boundary.
constexpr std::string_view kBefore = "Tue, 14 Nov 2023 22:13:19 GMT";
constexpr std::string_view kAfter = "Tue, 14 Nov 2023 22:13:21 GMT";

// A modification time inside the second named by kAt.
const system_clock::time_point kModified = system_clock::time_point(seconds(1700000000)) + 500ms;

// Goes through Add, not Set, so the fields keep the order of the list and a name given twice is
// not replaced here.
http::Headers HeadersOf(std::vector<std::pair<std::string_view, std::string_view>> fields) {
  http::Headers h;
  for (auto [k, v] : fields) h.Add(k, v);
  return h;
}

}  // namespace

// If-Match is looked at first and If-Unmodified-Since only without it. Then comes If-None-Match,
// and If-Modified-Since only without that. The "hides" rows prove it by pairing a tag with a date
// that would give the opposite answer: If-None-Match "v2" passes although If-Modified-Since kAfter
// alone gives 304.
TEST(CheckPreconditions, AppliesHeadersInOrderOfPrecedence) {
  using Fields = std::vector<std::pair<std::string_view, std::string_view>>;
  struct Case {
    std::string_view what;
    std::string_view method;
    Fields fields;
    Precondition want;
  };
  // Short names keep the rows of the table readable; k304 and k412 are named after the status a
  // caller would send.
  const auto kPass = Precondition::kPass;
  const auto k304 = Precondition::kNotModified;
  const auto k412 = Precondition::kFailed;
  // If-Match compares strongly, so W/"v1" fails, while If-None-Match compares weakly and W/"v1"
  // matches. A match gives 304 for GET and HEAD but 412 for POST. The far years guard the date
  // arithmetic: a 64-bit count of nanoseconds from 1970 ends in 2262, so converting such dates
  // carelessly could overflow and turn a far future date into a past one.
  for (const auto& c : {
           Case{"no conditions", "GET", {}, kPass},
           Case{"If-Match same tag", "GET", {{"If-Match", "\"v1\""}}, kPass},
           Case{"If-Match in a list", "PUT", {{"If-Match", "\"a\", \"v1\""}}, kPass},
           Case{"If-Match star", "GET", {{"If-Match", "*"}}, kPass},
           Case{"If-Match other tag", "GET", {{"If-Match", "\"v2\""}}, k412},
           Case{"If-Match is strong", "GET", {{"If-Match", "W/\"v1\""}}, k412},
           Case{"If-Match garbage", "GET", {{"If-Match", "v1"}}, k412},
           Case{"If-Match hides If-Unmodified-Since",
                "GET",
                {{"If-Match", "\"v1\""}, {"If-Unmodified-Since", kBefore}},
                kPass},
           Case{"If-Unmodified-Since before", "GET", {{"If-Unmodified-Since", kBefore}}, k412},
           Case{"If-Unmodified-Since same second", "GET", {{"If-Unmodified-Since", kAt}}, kPass},
           Case{"If-Unmodified-Since unparsable", "GET", {{"If-Unmodified-Since", "x"}}, kPass},
           Case{"If-Unmodified-Since year 9999",
                "GET",
                {{"If-Unmodified-Since", "Fri, 31 Dec 9999 23:59:59 GMT"}},
                kPass},
           Case{"If-Unmodified-Since year 0001",
                "GET",
                {{"If-Unmodified-Since", "Mon, 01 Jan 0001 00:00:00 GMT"}},
                k412},
           Case{"If-None-Match same tag", "GET", {{"If-None-Match", "\"v1\""}}, k304},
           Case{"If-None-Match weak", "HEAD", {{"If-None-Match", "W/\"v1\""}}, k304},
           Case{"If-None-Match list", "GET", {{"If-None-Match", "\"a\",W/\"v1\""}}, k304},
           Case{"If-None-Match star", "GET", {{"If-None-Match", "*"}}, k304},
           Case{"If-None-Match other tag", "GET", {{"If-None-Match", "\"v2\""}}, kPass},
           Case{"If-None-Match on POST", "POST", {{"If-None-Match", "\"v1\""}}, k412},
           Case{"If-None-Match hides If-Modified-Since",
                "GET",
                {{"If-None-Match", "\"v2\""}, {"If-Modified-Since", kAfter}},
                kPass},
           Case{"If-Match before If-None-Match",
                "GET",
                {{"If-Match", "\"v2\""}, {"If-None-Match", "\"v1\""}},
                k412},
           Case{"If-Modified-Since same second", "GET", {{"If-Modified-Since", kAt}}, k304},
           Case{"If-Modified-Since later", "HEAD", {{"If-Modified-Since", kAfter}}, k304},
           Case{"If-Modified-Since before", "GET", {{"If-Modified-Since", kBefore}}, kPass},
           Case{"If-Modified-Since on POST", "POST", {{"If-Modified-Since", kAfter}}, kPass},
           Case{"If-Modified-Since year 2263",
                "GET",
                {{"If-Modified-Since", "Thu, 01 Jan 2263 00:00:00 GMT"}},
                k304},
           Case{"If-Modified-Since year 9889",
                "GET",
                {{"If-Modified-Since", "Tue, 01 Jan 9889 00:00:00 GMT"}},
                k304},
       }) {
    http::Headers h = HeadersOf(c.fields);
    // The tag is passed with its quotes, as it stands in the header. The half second in kModified
    // matters: compared untruncated, 1700000000.5 would be later than kAt, and both "same second"
    // rows would flip, If-Unmodified-Since to 412 and If-Modified-Since to a pass.
    EXPECT_EQ(CheckPreconditions(c.method, h, {.etag = "\"v1\"", .modified = kModified}), c.want)
        << c.what;
  }
}

// Both dates would decide the request if a time were known: kAfter asks for a 304 and kBefore for
// a 412. With no time to compare against, neither may have an effect.
TEST(CheckPreconditions, DatesCountAsAbsentWithoutAModificationTime) {
  http::Headers h = HeadersOf({{"If-Modified-Since", kAfter}, {"If-Unmodified-Since", kBefore}});
  EXPECT_EQ(CheckPreconditions("GET", h, {}), Precondition::kPass);
  // A default time_point, the clock's epoch, stands for "no modification time" just like an
  // omitted field. A file really dated at the epoch therefore gets no date checks.
  EXPECT_EQ(CheckPreconditions("GET", h, {.etag = "", .modified = system_clock::time_point()}),
            Precondition::kPass);
}

// Unlike If-Modified-Since, a date here must name the same second as the modification time. kAfter
// fails although nothing changed since, because the client's copy was not labelled with that date.
TEST(IfRangeHolds, NeedsTheStrongTagOrTheExactSecond) {
  struct Case {
    std::string_view method, if_range;
    bool want;
  };
  // A weak tag fails even when its text is the same, since joining byte ranges needs identical
  // bytes. Text that is neither a tag nor a date fails too, and for POST the header is not
  // considered, so "v2" holds.
  for (auto [method, if_range, want] : {
           Case{"GET", "", true},
           Case{"GET", "\"v1\"", true},
           Case{"GET", "\"v2\"", false},
           Case{"GET", "W/\"v1\"", false},
           Case{"GET", kAt, true},
           Case{"GET", kAfter, false},
           Case{"GET", "not a date", false},
           Case{"GET", "Tue, 01 Jan 9889 00:00:00 GMT", false},
           Case{"POST", "\"v2\"", true},
       }) {
    http::Headers h = HeadersOf({{"If-Range", if_range}});
    EXPECT_EQ(IfRangeHolds(method, h, {.etag = "\"v1\"", .modified = kModified}), want)
        << method << " " << if_range;
  }
}

// Runs once with and once without an ETag, because the tag decides whether Last-Modified survives.
TEST(WriteNotModified, DropsBodyHeadersAndLastModifiedWhenTagged) {
  for (bool tagged : {true, false}) {
    http::testing::ResponseRecorder w;
    w.Header().Set("Content-Type", "text/plain");
    w.Header().Set("Content-Length", "10");
    w.Header().Set("Content-Encoding", "gzip");
    w.Header().Set("Last-Modified", kAt);
    if (tagged) w.Header().Set("ETag", "\"v1\"");
    // The headers must be in place before this call, since it both filters them and sends the
    // status.
    http::WriteNotModified(w);
    EXPECT_EQ(w.Status(), 304);
    EXPECT_FALSE(w.Sent().Has("Content-Type"));
    EXPECT_FALSE(w.Sent().Has("Content-Length"));
    EXPECT_FALSE(w.Sent().Has("Content-Encoding"));
    // With a tag the date is redundant and goes; without one it is the sole validator left to the
    // client and has to stay.
    EXPECT_EQ(w.Sent().Has("Last-Modified"), !tagged);
  }
}
