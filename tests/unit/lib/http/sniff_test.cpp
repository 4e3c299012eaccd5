/*
 * Feeds byte strings to http::DetectContentType and compares the media type it returns. One table
 * covers text, markup, binary signatures and the octet-stream fallback, and a second test pins how
 * far into the data the function looks. The calls share no state, so a further signature needs
 * only another row.
 */
#include "lib/http/sniff.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(DetectContentType, RecognisesSignatures) {
  struct Case {
    // Rows holding NUL bytes carry the s suffix, which keeps their full length. Without it the
    // icon row would stop at its first NUL and become an empty input.
    std::string data;
    std::string_view want;
  };
  // Some literals are split after an escape because the next letter, f or a, is a hex digit that
  // the escape would absorb.
  for (const auto& [data, want] : {
           Case{"", "text/plain; charset=utf-8"},
           Case{"hello, world\n", "text/plain; charset=utf-8"},
           Case{"\xC3\xA9t\xC3\xA9", "text/plain; charset=utf-8"},
           Case{"  \n<!DOCTYPE html><html>", "text/html; charset=utf-8"},
           Case{"<HtMl><body>", "text/html; charset=utf-8"},
           Case{"<p>x</p>", "text/html; charset=utf-8"},
           Case{"<!-- c -->", "text/html; charset=utf-8"},
           Case{"<htmlx>", "text/plain; charset=utf-8"},  // a tag must end in space or '>'
           Case{"<html", "text/plain; charset=utf-8"},
           Case{"\n<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
           Case{"%PDF-1.4", "application/pdf"},
           Case{"\x00\x00\x01\x00\x01\x00"s, "image/x-icon"},
           Case{"\x89PNG\r\n\x1a\n\x00\x00"s, "image/png"},
           Case{"GIF89a...", "image/gif"},
           Case{"\xFF\xD8\xFF\xE0", "image/jpeg"},
           Case{"RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
           Case{"\x00\x00\x00\x18"
                "ftypmp42\x00\x00\x00\x00mp41isom"s,
                "video/mp4"},
           Case{"\xFE\xFF\x00\x41"s, "text/plain; charset=utf-16be"},
           Case{"\xEF\xBB\xBFhi", "text/plain; charset=utf-8"},
           Case{"\x1F\x8B\x08\x00"s, "application/x-gzip"},
           Case{"PK\x03\x04rest", "application/zip"},
           Case{"\x00"
                "asm\x01\x00\x00\x00"s,
                "application/wasm"},
           Case{"wOF2abcd", "font/woff2"},
           Case{"text\x01more", "application/octet-stream"},
           Case{"\x00\x00\x00\x00"s, "application/octet-stream"},
       }) {
    EXPECT_EQ(http::DetectContentType(data), want) << testing::PrintToString(data);
  }
}

TEST(DetectContentType, LooksAtTheFirst512BytesOnly) {
  std::string data(512, 'a');
  data += '\x01';
  EXPECT_EQ(http::DetectContentType(data), "text/plain; charset=utf-8");
  // Index 511 is the last byte examined; the same byte at index 512 changed nothing above.
  data[511] = '\x01';
  EXPECT_EQ(http::DetectContentType(data), "application/octet-stream");
}

}  // namespace
