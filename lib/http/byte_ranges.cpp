/*
 * Turns a Range header into start and length pairs and builds the text around the parts of a
 * multipart answer. ParseRange rejects bad syntax, clips each range to the known size and drops
 * those beyond it, so every range it returns holds at least one byte. A body is PartHeader and the
 * bytes for each range in turn, followed by Closing. BodyLength adds up those same strings, so it
 * fits only a body written from the same ranges and framing.
 */
#include "lib/http/byte_ranges.hpp"

#include <charconv>
#include <optional>
#include <random>

namespace http {

namespace {

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Digits only: a sign or anything else makes the range invalid.
std::optional<std::uint64_t> ParseCount(std::string_view s) {
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A count past 64 bits, such as 18446744073709551616, fails here as well.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::string ByteRange::ContentRange(std::uint64_t size) const {
  // The last position is inclusive: start 200 and length 100 give 200-299, so the length must be
  // at least 1.
  return "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" +
         std::to_string(size);
}

std::string_view RangeErrorText(RangeError e) {
  return e == RangeError::kNoOverlap ? "invalid range: failed to overlap" : "invalid range";
}

std::expected<std::vector<ByteRange>, RangeError> ParseRange(std::string_view header,
                                                             std::uint64_t size) {
  std::vector<ByteRange> ranges;
  if (header.empty()) return ranges;
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit)) return std::unexpected(RangeError::kInvalid);
  header.remove_prefix(kUnit.size());

  bool no_overlap = false;
  while (true) {
    std::size_t comma = header.find(',');
    std::string_view spec = TrimSpace(header.substr(0, comma));
    // Empty list items are skipped: "bytes=0-1,,5-6" gives two ranges.
    if (!spec.empty()) {
      std::size_t dash = spec.find('-');
      if (dash == std::string_view::npos) return std::unexpected(RangeError::kInvalid);
      std::string_view first = TrimSpace(spec.substr(0, dash));
      std::string_view last = TrimSpace(spec.substr(dash + 1));
      if (first.empty()) {
        auto suffix = ParseCount(last);
        if (!suffix) return std::unexpected(RangeError::kInvalid);
        // Of 1000 bytes, "-50" gives start 950 and length 50, and "-2000" is cut to the whole
        // 1000.
        std::uint64_t n = std::min(*suffix, size);
        if (n == 0) {
          no_overlap = true;
        } else {
          ranges.push_back({size - n, n});
        }
      } else {
        auto start = ParseCount(first);
        if (!start) return std::unexpected(RangeError::kInvalid);
        std::optional<std::uint64_t> end;
        if (!last.empty()) {
          end = ParseCount(last);
          if (!end || *end < *start) return std::unexpected(RangeError::kInvalid);
        }
        if (*start >= size) {
          no_overlap = true;
        } else {
          // size is above *start here, so size - 1 cannot wrap. With size 1000, "900-2000" stops
          // at 999 and has length 100.
          std::uint64_t stop = end ? std::min(*end, size - 1) : size - 1;
          ranges.push_back({*start, stop - *start + 1});
        }
      }
    }
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  // One usable range is enough; the dropped ones then go unreported.
  if (no_overlap && ranges.empty()) return std::unexpected(RangeError::kNoOverlap);
  return ranges;
}

std::uint64_t TotalLength(std::span<const ByteRange> ranges) {
  std::uint64_t total = 0;
  // Overlapping ranges count in full, so the sum can exceed the size of the representation.
  for (const auto& r : ranges) total += r.length;
  return total;
}

ByteRangesFraming::ByteRangesFraming(std::string boundary, std::string content_type,
                                     std::uint64_t size)
    : boundary_(std::move(boundary)), content_type_(std::move(content_type)), size_(size) {}

std::string ByteRangesFraming::RandomBoundary() {
  constexpr char kHex[] = "0123456789abcdef";
  std::random_device rd;
  std::string out;
  out.reserve(60);
  while (out.size() < 60) {
    unsigned v = rd();
    // Each 32-bit draw yields eight digits; seven draws give 56 and the eighth adds the last 4.
    for (int i = 0; i < 8 && out.size() < 60; ++i, v >>= 4) out.push_back(kHex[v & 0xf]);
  }
  return out;
}

std::string ByteRangesFraming::ContentType() const {
  return "multipart/byteranges; boundary=" + boundary_;
}

std::string ByteRangesFraming::PartHeader(std::size_t index, const ByteRange& r) const {
  // The CR LF before a later delimiter ends the previous part's bytes; the first part has nothing
  // to end.
  std::string out = index == 0 ? "--" : "\r\n--";
  out += boundary_;
  out += "\r\nContent-Range: ";
  out += r.ContentRange(size_);
  out += "\r\n";
  if (!content_type_.empty()) out += "Content-Type: " + content_type_ + "\r\n";
  out += "\r\n";
  return out;
}

std::string ByteRangesFraming::Closing() const { return "\r\n--" + boundary_ + "--\r\n"; }

std::uint64_t ByteRangesFraming::BodyLength(std::span<const ByteRange> ranges) const {
  std::uint64_t total = Closing().size();
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    total += PartHeader(i, ranges[i]).size() + ranges[i].length;
  }
  return total;
}

}  // namespace http
