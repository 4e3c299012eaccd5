#pragma once
// The "Range" header of byte-range requests and the multipart/byteranges framing that
// answers several ranges at once. Pure functions; safe from any thread.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace http {

// A part of a representation of known size: `length` bytes from `start`.
struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t length = 0;

  // "bytes <first>-<last>/<size>".
  std::string ContentRange(std::uint64_t size) const;
  bool operator==(const ByteRange&) const = default;
};

enum class RangeError {
  kInvalid,    // the header does not parse as a byte-range set
  kNoOverlap,  // it parses, but no range lies within the representation
};

// The error text answered with 416: "invalid range" or "invalid range: failed to overlap".
std::string_view RangeErrorText(RangeError e);

// Parses `header` ("bytes=0-99,-50,200-") against a representation of `size` bytes.
// An empty header gives no ranges. Ends past the last byte are cut to it; ranges that start
// at or past the end are dropped, and when nothing is left the set is kNoOverlap (so is a
// suffix of zero bytes, which selects nothing).
std::expected<std::vector<ByteRange>, RangeError> ParseRange(std::string_view header,
                                                             std::uint64_t size);

// Ranges one answer serves at most: beyond, each range costs a part header far larger than
// itself, so the whole representation is answered instead.
inline constexpr std::size_t kMaxRanges = 100;

// The sum of the ranges' lengths.
std::uint64_t TotalLength(std::span<const ByteRange> ranges);

// The pieces of a multipart/byteranges body around the bytes of each range.
class ByteRangesFraming {
 public:
  // `content_type` describes each part; an empty one is left out of the part headers.
  ByteRangesFraming(std::string boundary, std::string content_type, std::uint64_t size);

  // A boundary of 60 random hexadecimal digits.
  static std::string RandomBoundary();

  // "multipart/byteranges; boundary=<boundary>".
  std::string ContentType() const;
  // The delimiter and headers that precede part `index` (0 for the first) holding `r`.
  std::string PartHeader(std::size_t index, const ByteRange& r) const;
  // The closing delimiter after the last part.
  std::string Closing() const;
  // The exact length of the whole body for `ranges`.
  std::uint64_t BodyLength(std::span<const ByteRange> ranges) const;

 private:
  std::string boundary_;
  std::string content_type_;
  std::uint64_t size_;
};

}  // namespace http
