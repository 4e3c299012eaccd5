/*
 * Runs handlers through the compressing middleware in memory and checks what reaches the recorder.
 * Through builds a request, wraps a handler in http::Compress(5) and returns the recorder; Writes
 * makes the usual handler, with a chosen type and body. Tests then compare the sent headers and
 * hand the body to Inflate, which must give back exactly the text that the handler wrote.
 */
#include "lib/http/compress.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "lib/http/testing/recorder.hpp"

namespace {

// Inflates a gzip stream (window 15 + 16) or a raw DEFLATE stream (window -15); fails the
// test on anything else, including a zlib-wrapped stream given as raw.
std::string Inflate(const std::string& in, int window) {
  // Zeroed fields matter: null allocator pointers make zlib use its own, and inflateInit2 reads
  // them.
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, window), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::string out;
  int rc = Z_OK;
  // Each pass offers an empty 4096-byte buffer and keeps the part zlib filled. A truncated stream
  // ends the loop with Z_BUF_ERROR once no progress is possible, and the Z_STREAM_END check below
  // then fails.
  while (rc == Z_OK) {
    char buf[4096];
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
  inflateEnd(&z);
  return out;
}

// A body of ~200 KiB that compresses but not to nothing, written in uneven pieces.
std::string Text() {
  std::string s;
  // The numbers run 0, 919, 838 and so on, and repeat only after 1000 pieces, so the text is not
  // one short pattern. The size is checked before each piece, so the result ends on a whole one.
  for (int i = 0; s.size() < 200'000; ++i)
    s += "{\"nota\":" + std::to_string(i * 7919 % 1000) + "},";
  return s;
}

http::testing::ResponseRecorder Through(std::string_view accept, const http::Handler& inner,
                                        std::string method = "GET") {
  http::Request r;
  r.method = std::move(method);
  // An empty accept leaves the header out, so that case tests a request without Accept-Encoding,
  // not one with an empty value.
  if (!accept.empty()) r.headers.Set("Accept-Encoding", accept);
  http::testing::ResponseRecorder w;
  http::Compress(5)(inner)(w, r);
  return w;
}

http::Handler Writes(std::string type, std::string body) {
  // Type and body are captured by copy, since the handler runs after Writes has returned.
  return [type, body](http::ResponseWriter& w, http::Request&) {
    if (!type.empty()) w.Header().Set("Content-Type", type);
    // This is the uncompressed length. It must vanish from a compressed response and survive in
    // one passed through.
    w.Header().Set("Content-Length", std::to_string(body.size()));
    // With an empty body the loop below never calls Write, so the status has to be sent
    // explicitly.
    if (body.empty()) w.WriteHeader(200);
    // A Text() body goes out in 26 writes, the last one shorter, so compression has to carry on
    // across calls.
    for (std::size_t i = 0; i < body.size(); i += 7777) (void)w.Write(body.substr(i, 7777));
  };
}

TEST(Compress, NegotiatesFromAcceptEncodingPieces) {
  struct Case {
    std::string_view accept, want;
  };
  // gzip is chosen over deflate in either order, names match in any case, and x-gzip is answered
  // as gzip. With only br or identity on offer the response stays unencoded.
  for (auto c : {Case{"gzip, deflate", "gzip"}, Case{"deflate, gzip;q=0", "gzip"},
                 Case{"GZIP", "gzip"}, Case{"x-gzip", "gzip"}, Case{"br, Deflate", "deflate"},
                 Case{"br", ""}, Case{"identity", ""}, Case{"", ""}}) {
    auto w = Through(c.accept, Writes("application/json", "{}"));
    EXPECT_EQ(w.Sent().Get("Content-Encoding"), c.want) << c.accept;
  }
}

TEST(Compress, OutputInflatesBackAndHeadersChange) {
  const std::string body = Text();
  for (auto [accept, window] : {std::pair{"gzip", 15 + 16}, std::pair{"deflate", -15}}) {
    auto w = Through(accept, Writes("text/html; charset=utf-8", body));
    EXPECT_EQ(w.Status(), 200);
    EXPECT_EQ(w.Sent().Get("Content-Encoding"), accept);
    EXPECT_EQ(w.Sent().Values("Vary"), (std::vector<std::string_view>{"Accept-Encoding"}));
    EXPECT_FALSE(w.Sent().Has("Content-Length"));
    EXPECT_LT(w.Body().size(), body.size() / 2);
    EXPECT_EQ(Inflate(w.Body(), window), body) << accept;
  }
  // An empty body still ends as a complete stream once the status went out.
  EXPECT_EQ(Inflate(Through("gzip", Writes("text/plain", "")).Body(), 15 + 16), "");
}

TEST(Compress, HeadGetsTheCompressedHeadersAndNoLength) {
  // What a file handler does for HEAD: the identity length, and no body.
  auto file = [](http::ResponseWriter& w, http::Request&) {
    w.Header().Set("Content-Type", "text/javascript");
    w.Header().Set("Content-Length", "18945");
    w.WriteHeader(200);
  };
  // One handler sends just headers and status, the other writes a full body. HEAD must give the
  // same headers for both and drop the body.
  for (const auto& h : {http::Handler(file), Writes("text/javascript", Text())}) {
    auto w = Through("gzip", h, "HEAD");
    EXPECT_EQ(w.Status(), 200);
    EXPECT_EQ(w.Sent().Get("Content-Encoding"), "gzip");
    EXPECT_EQ(w.Sent().Values("Vary"), (std::vector<std::string_view>{"Accept-Encoding"}));
    EXPECT_FALSE(w.Sent().Has("Content-Length"));
    EXPECT_EQ(w.Body(), "");
  }
}

TEST(Compress, PassesUnchangedWhenNotCompressible) {
  struct Case {
    const char* why;
    http::Handler h;
  };
  auto preset = [](http::ResponseWriter& w, http::Request&) {
    w.Header().Set("Content-Type", "text/css");
    w.Header().Set("Content-Encoding", "br");
    (void)w.Write("already");
  };
  // The headers are settled by WriteHeader, so a type set afterwards comes too late to allow
  // compression.
  auto late_type = [](http::ResponseWriter& w, http::Request&) {
    w.WriteHeader(200);
    w.Header().Set("Content-Type", "text/plain");
    (void)w.Write("plain");
  };
  // The wasm body needs its explicit length of 4: it starts with a NUL, and a plain literal would
  // become an empty string.
  for (const auto& c :
       {Case{"wasm", Writes("application/wasm", std::string("\0asm", 4))},
        Case{"no type", Writes("", "text")}, Case{"type case", Writes("Text/HTML", "text")},
        Case{"encoded", preset}, Case{"type after status", late_type}}) {
    auto w = Through("gzip, deflate", c.h);
    // Not compared with an empty string, because the preset handler keeps its own "br".
    EXPECT_NE(w.Sent().Get("Content-Encoding"), "gzip") << c.why;
    EXPECT_FALSE(w.Sent().Has("Vary")) << c.why;
    EXPECT_FALSE(w.Body().empty()) << c.why;
  }
  auto wasm = Through("gzip", Writes("application/wasm", std::string("\0asm", 4)));
  EXPECT_EQ(wasm.Sent().Get("Content-Length"), "4");
}

TEST(Compress, EncodersAreReusedCleanly) {
  const std::string body = Text();
  // Both codings take turns over three rounds. State left in an encoder by an earlier response
  // would show up as a body that no longer inflates to the same text.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Inflate(Through("gzip", Writes("text/javascript", body)).Body(), 15 + 16), body);
    EXPECT_EQ(Inflate(Through("deflate", Writes("image/svg+xml", body)).Body(), -15), body);
  }
}

}  // namespace
