/*
 * Checks how a Range header becomes a list of start and length pairs for a body of a given size,
 * and how such a list is framed as a multipart answer. Parsing gives either the ranges or one of
 * two errors, malformed or without overlap. The framing test builds a whole body, so that the
 * announced length can be compared with real bytes.
 */
#include "lib/http/byte_ranges.hpp"

#include <gtest/gtest.h>

using http::ByteRange;
using http::ParseRange;
using http::RangeError;

// The size is 10 throughout and want holds {start, length}. "8-100" is cut at the last byte, 9,
// and gives {8, 2}; "-30" asks for more than there is and gives the whole body. An empty header
// gives no ranges and no error, and an empty list item is skipped.
TEST(ParseRange, ReadsSatisfiableSets) {
  struct Case {
    std::string_view header;
    std::vector<ByteRange> want;
  };
  for (const auto& [header, want] : {
           Case{"", {}},
           Case{"bytes=0-4", {{0, 5}}},
           Case{"bytes=5-", {{5, 5}}},
           Case{"bytes=-3", {{7, 3}}},
           Case{"bytes=-30", {{0, 10}}},
           Case{"bytes=8-100", {{8, 2}}},
           Case{"bytes=0-0, 2-3 ,-1", {{0, 1}, {2, 2}, {9, 1}}},
           Case{"bytes=0-1,,5-5", {{0, 2}, {5, 1}}},
           // A range that starts past the end is dropped when another one fits.
           Case{"bytes=20-30,1-2", {{1, 2}}},
       }) {
    auto got = ParseRange(header, 10);
    ASSERT_TRUE(got) << header;
    EXPECT_EQ(*got, want) << header;
  }
}

TEST(ParseRange, RejectsMalformedAndUnsatisfiable) {
  struct Case {
    std::string_view header;
    std::uint64_t size;
    RangeError want;
  };
  // A single malformed item spoils the whole set, as in "0-1,x". A number too large for 64 bits is
  // malformed, not merely past the end. Well-formed ranges give kNoOverlap when none selects a
  // byte, which includes "-0" and any start in an empty body.
  for (auto [header, size, want] : {
           Case{"items=0-1", 10, RangeError::kInvalid},
           Case{"bytes=1", 10, RangeError::kInvalid},
           Case{"bytes=5-2", 10, RangeError::kInvalid},
           Case{"bytes=-", 10, RangeError::kInvalid},
           Case{"bytes=--1", 10, RangeError::kInvalid},
           Case{"bytes=+1-2", 10, RangeError::kInvalid},
           Case{"bytes=0-1,x", 10, RangeError::kInvalid},
           Case{"bytes=99999999999999999999-", 10, RangeError::kInvalid},
           Case{"bytes=10-", 10, RangeError::kNoOverlap},
           Case{"bytes=10-20,30-", 10, RangeError::kNoOverlap},
           Case{"bytes=-0", 10, RangeError::kNoOverlap},
           Case{"bytes=0-", 0, RangeError::kNoOverlap},
       }) {
    auto got = ParseRange(header, size);
    ASSERT_FALSE(got) << header;
    EXPECT_EQ(got.error(), want) << header;
  }
}

TEST(ByteRange, FormatsContentRangeWithInclusiveEnd) {
  // The last byte is 7 + 3 - 1 = 9.
  EXPECT_EQ((ByteRange{7, 3}).ContentRange(10), "bytes 7-9/10");
}

TEST(ByteRangesFraming, BodyLengthMatchesTheFramedParts) {
  http::ByteRangesFraming f("XYZ", "text/plain; charset=utf-8", 10);
  std::vector<ByteRange> ranges{{0, 2}, {8, 2}};
  std::string content = "0123456789";
  std::string body;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    // From the second part on, the header starts with the CRLF that ends the content before it, so
    // the index passed here has to be the part's real position. Closing begins with that CRLF too.
    body += f.PartHeader(i, ranges[i]) + content.substr(ranges[i].start, ranges[i].length);
  }
  body += f.Closing();
  EXPECT_EQ(body,
            "--XYZ\r\nContent-Range: bytes 0-1/10\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "\r\n01\r\n--XYZ\r\nContent-Range: bytes 8-9/10\r\nContent-Type: text/plain; "
            "charset=utf-8\r\n\r\n89\r\n--XYZ--\r\n");
  // BodyLength gets the ranges alone, without content, so it has to count every header and the
  // closing line exactly.
  EXPECT_EQ(f.BodyLength(ranges), body.size());
  EXPECT_EQ(f.ContentType(), "multipart/byteranges; boundary=XYZ");
}

TEST(ByteRangesFraming, RandomBoundariesAreHexAndDiffer) {
  std::string a = http::ByteRangesFraming::RandomBoundary();
  // 60 characters stay within the 70 that a multipart boundary may have.
  EXPECT_EQ(a.size(), 60u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, http::ByteRangesFraming::RandomBoundary());
}
