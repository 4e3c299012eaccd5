/*
 * Judges a media type from leading bytes by trying signatures in a fixed order, first match wins,
 * then falling back to a scan for binary bytes. DetectContentType works on two views of the same
 * bytes: one past leading whitespace, for HTML, XML and the final scan, and the uncut one for the
 * signature tables, whose offsets count from the very first byte. The tables are constexpr and
 * each result points at a string literal, so it stays valid after the input is gone.
 */
#include "lib/http/sniff.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace http {

namespace {

constexpr std::size_t kSniffLen = 512;

using namespace std::string_view_literals;

// Vertical tab (0x0B) is left out here and counts as binary below.
bool IsWS(unsigned char b) {
  return b == '\t' || b == '\n' || b == '\x0c' || b == '\r' || b == ' ';
}

// Bytes that mark data as binary rather than text.
bool IsBinary(unsigned char b) {
  // The gaps are tab, LF, FF, CR and ESC (0x1B), which text may hold. Bytes from 0x80 up pass too,
  // so UTF-8 text is not taken for binary.
  return b <= 0x08 || b == 0x0B || (0x0E <= b && b <= 0x1A) || (0x1C <= b && b <= 0x1F);
}

// An HTML tag opener, compared without regard to ASCII case and followed by a space or '>'.
constexpr std::array kHTMLTags = {"<!DOCTYPE HTML"sv,
                                  "<HTML"sv,
                                  "<HEAD"sv,
                                  "<SCRIPT"sv,
                                  "<IFRAME"sv,
                                  "<H1"sv,
                                  "<DIV"sv,
                                  "<FONT"sv,
                                  "<TABLE"sv,
                                  "<A"sv,
                                  "<STYLE"sv,
                                  "<TITLE"sv,
                                  "<B"sv,
                                  "<BODY"sv,
                                  "<BR"sv,
                                  "<P"sv,
                                  "<!--"sv};

bool MatchHTML(std::string_view data, std::string_view tag) {
  // One byte beyond the tag is needed, as the terminator is read below.
  if (data.size() < tag.size() + 1) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    unsigned char d = static_cast<unsigned char>(data[i]);
    unsigned char t = static_cast<unsigned char>(tag[i]);
    // Clearing bit 0x20 turns 'a' (0x61) into 'A' (0x41). It is done only against letters, since
    // it would change other characters: '1' (0x31) would become 0x11. Tags in the table must
    // therefore be upper case.
    if (t >= 'A' && t <= 'Z') d &= 0xDF;
    if (d != t) return false;
  }
  // The terminator keeps "<B" from matching "<BODY", so the order of the tags does not matter.
  char end = data[tag.size()];
  return end == ' ' || end == '>';
}

// A pattern compared under a mask, byte by byte: (data & mask) == pattern.
struct Masked {
  // Must be at least as long as `pattern`, whose length drives the loop in MatchMasked. Where a
  // mask byte is zero the pattern byte must be zero too, or the entry can never match.
  std::string_view mask;
  std::string_view pattern;
  std::string_view type;
};

bool MatchMasked(std::string_view data, const Masked& m) {
  if (data.size() < m.pattern.size()) return false;
  for (std::size_t i = 0; i < m.pattern.size(); ++i) {
    auto d = static_cast<unsigned char>(data[i]) & static_cast<unsigned char>(m.mask[i]);
    if (d != static_cast<unsigned char>(m.pattern[i])) return false;
  }
  return true;
}

// Exact prefixes, tried in this order after HTML and XML.
struct Exact {
  std::string_view prefix;
  std::string_view type;
};

constexpr std::array kLeadingExact = {
    Exact{"%PDF-"sv, "application/pdf"},
    Exact{"%!PS-Adobe-"sv, "application/postscript"},
};

// Byte order marks. The zero mask bytes accept anything but still require four bytes of data.
// These go before the text scan, which would take the zero bytes common in UTF-16 for binary.
constexpr std::array kMasked = {
    Masked{"\xFF\xFF\x00\x00"sv, "\xFE\xFF\x00\x00"sv, "text/plain; charset=utf-16be"},
    Masked{"\xFF\xFF\x00\x00"sv, "\xFF\xFE\x00\x00"sv, "text/plain; charset=utf-16le"},
    Masked{"\xFF\xFF\xFF\x00"sv, "\xEF\xBB\xBF\x00"sv, "text/plain; charset=utf-8"},
};

// The sv suffix keeps embedded zero bytes; a plain literal would end at the first one, and an
// empty prefix matches all data.
constexpr std::array kImagesExact = {
    Exact{"\x00\x00\x01\x00"sv, "image/x-icon"},
    Exact{"\x00\x00\x02\x00"sv, "image/x-icon"},
    Exact{"BM"sv, "image/bmp"},
    Exact{"GIF87a"sv, "image/gif"},
    Exact{"GIF89a"sv, "image/gif"},
};

constexpr std::array kMediaMasked = {
    Masked{"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
           "RIFF\x00\x00\x00\x00WEBPVP"sv, "image/webp"},
};

constexpr std::array kImagesExact2 = {
    Exact{"\x89PNG\x0D\x0A\x1A\x0A"sv, "image/png"},
    Exact{"\xFF\xD8\xFF"sv, "image/jpeg"},
};

// Some literals are split after \x00 because a hex escape takes in every hex digit that follows,
// such as the 'A' of "AIFF"; 'W' is none, so "WAVE" needs no split.
constexpr std::array kAudioMasked = {
    Masked{"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
           "FORM\x00\x00\x00\x00"
           "AIFF"sv,
           "audio/aiff"},
    Masked{"\xFF\xFF\xFF"sv, "ID3"sv, "audio/mpeg"},
    Masked{"\xFF\xFF\xFF\xFF\xFF"sv, "OggS\x00"sv, "application/ogg"},
    Masked{"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "MThd\x00\x00\x00\x06"sv, "audio/midi"},
    Masked{"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
           "RIFF\x00\x00\x00\x00"
           "AVI "sv,
           "video/avi"},
    Masked{"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00WAVE"sv,
           "audio/wave"},
};

// An ISO base media file whose "ftyp" box lists an "mp4" brand.
bool MatchMP4(std::string_view data) {
  if (data.size() < 12) return false;
  auto u = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i]));
  };
  // The box length, big-endian: 00 00 00 18 is 24, so the loop looks at offsets 8, 16 and 20.
  std::uint32_t box = u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
  // Keeps the loop inside the data; a box longer than the sniffed bytes is no match.
  if (data.size() < box || box % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  for (std::size_t st = 8; st < box; st += 4) {
    if (st == 12) continue;  // the minor version, not a brand
    if (data.substr(st, 3) == "mp4") return true;
  }
  return false;
}

constexpr std::array kLateExact = {
    Exact{"\x1A\x45\xDF\xA3"sv, "video/webm"},
};

// The embedded-font header carries its magic "LP" at offset 34.
constexpr Masked kEOT{
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
    "application/vnd.ms-fontobject"};

constexpr std::array kFontsAndArchives = {
    Exact{"\x00\x01\x00\x00"sv, "font/ttf"},
    Exact{"OTTO"sv, "font/otf"},
    Exact{"ttcf"sv, "font/collection"},
    Exact{"wOFF"sv, "font/woff"},
    Exact{"wOF2"sv, "font/woff2"},
    Exact{"\x1F\x8B\x08"sv, "application/x-gzip"},
    Exact{"PK\x03\x04"sv, "application/zip"},
    Exact{"Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"},
    Exact{"Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"},
    Exact{"\x00"
          "asm"sv,
          "application/wasm"},
};

// An empty result means no match, so every entry needs a non-empty type.
template <std::size_t N>
std::string_view FirstExact(std::string_view data, const std::array<Exact, N>& table) {
  for (const auto& e : table) {
    if (data.starts_with(e.prefix)) return e.type;
  }
  return {};
}

template <std::size_t N>
std::string_view FirstMasked(std::string_view data, const std::array<Masked, N>& table) {
  for (const auto& m : table) {
    if (MatchMasked(data, m)) return m.type;
  }
  return {};
}

}  // namespace

std::string_view DetectContentType(std::string_view data) {
  // Cut before whitespace is skipped, so leading whitespace uses up part of the window: after 300
  // spaces, 212 bytes are left to judge.
  data = data.substr(0, std::min(data.size(), kSniffLen));
  std::size_t first = 0;
  while (first < data.size() && IsWS(static_cast<unsigned char>(data[first]))) ++first;
  std::string_view text = data.substr(first);

  for (auto tag : kHTMLTags) {
    if (MatchHTML(text, tag)) return "text/html; charset=utf-8";
  }
  if (text.starts_with("<?xml")) return "text/xml; charset=utf-8";
  // From here on `data` is matched, not `text`: a PDF signature after a space is not recognised.
  if (auto t = FirstExact(data, kLeadingExact); !t.empty()) return t;
  if (auto t = FirstMasked(data, kMasked); !t.empty()) return t;
  if (auto t = FirstExact(data, kImagesExact); !t.empty()) return t;
  if (auto t = FirstMasked(data, kMediaMasked); !t.empty()) return t;
  if (auto t = FirstExact(data, kImagesExact2); !t.empty()) return t;
  if (auto t = FirstMasked(data, kAudioMasked); !t.empty()) return t;
  if (MatchMP4(data)) return "video/mp4";
  if (auto t = FirstExact(data, kLateExact); !t.empty()) return t;
  if (MatchMasked(data, kEOT)) return kEOT.type;
  if (auto t = FirstExact(data, kFontsAndArchives); !t.empty()) return t;

  // Also true for empty or all-whitespace data. Scanning `text` misses nothing, as the skipped
  // whitespace is never binary.
  if (std::none_of(text.begin(), text.end(),
                   [](char c) { return IsBinary(static_cast<unsigned char>(c)); })) {
    return "text/plain; charset=utf-8";
  }
  return "application/octet-stream";
}

}  // namespace http
