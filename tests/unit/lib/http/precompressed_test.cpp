/*
 * Checks that http::PrecompressedFiles answers with a gzip copy of a file on disk, or declines and
 * leaves the response alone. The Serve helper prepares recorder and request, calls gz.Serve and
 * returns its answer together with the recorder. Tests use real files with fixed modification
 * times and unpack the body with Gunzip.
 */
#include "lib/http/precompressed.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "file_fixture.hpp"
#include "lib/http/testing/recorder.hpp"

namespace {

using http::testing::ResponseRecorder;
using http_test::MakeRequest;
using http_test::TempDir;

std::string Gunzip(const std::string& in) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  // Z_FINISH expects all output to fit in one call, so a text over 1 MiB would fail here. The
  // largest one used is 20000 bytes.
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return out;
}

// Pairs the return value with the response, because a false result is only right if nothing was
// sent.
struct Served {
  bool taken;
  ResponseRecorder w;
};

Served Serve(http::PrecompressedFiles& gz, const std::string& path, std::string method,
             std::vector<std::pair<std::string, std::string>> headers, std::string etag = "") {
  Served s{false, {}};
  // The tag is set on the response before the call, and the If-Match and If-None-Match cases are
  // judged against it.
  if (!etag.empty()) s.w.Header().Set("ETag", etag);
  // The file comes from the path argument; the "/x" in the request plays no part in finding it.
  http::Request r = MakeRequest(std::move(method), "/x", std::move(headers));
  s.taken = gz.Serve(s.w, r, path);
  return s;
}

TEST(PrecompressedFiles, ServesTheGzipCopyWithTheFileSendersHeaders) {
  TempDir dir;
  std::string script(20000, 'a');
  dir.Write("app.js", script);
  dir.SetMTime("app.js", 1700000000);
  // One object serves all requests of this test, so a copy kept from an earlier request would be
  // noticed if it were sent after a change.
  http::PrecompressedFiles gz;
  auto s = Serve(gz, dir.Path("app.js"), "GET", {{"Accept-Encoding", "br, gzip"}});
  ASSERT_TRUE(s.taken);
  EXPECT_EQ(s.w.Status(), 200);
  EXPECT_EQ(s.w.Sent().Get("Content-Encoding"), "gzip");
  EXPECT_EQ(s.w.Sent().Get("Vary"), "Accept-Encoding");
  EXPECT_EQ(s.w.Sent().Get("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(s.w.Sent().Get("Last-Modified"), "Tue, 14 Nov 2023 22:13:20 GMT");
  EXPECT_EQ(s.w.Sent().Get("Accept-Ranges"), "bytes");
  EXPECT_EQ(s.w.Sent().Get("Content-Length"), std::to_string(s.w.Body().size()));
  EXPECT_EQ(Gunzip(s.w.Body()), script);

  // A changed file gets a new copy.
  dir.Write("app.js", "b");
  dir.SetMTime("app.js", 1700000001);
  s = Serve(gz, dir.Path("app.js"), "GET", {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(s.taken);
  EXPECT_EQ(Gunzip(s.w.Body()), "b");
  // Even rewritten with the same size and its old time put back.
  dir.Write("app.js", "c");
  // Size and modification time now equal those of the previous version, so these two alone cannot
  // reveal the change.
  dir.SetMTime("app.js", 1700000001);
  s = Serve(gz, dir.Path("app.js"), "GET", {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(s.taken);
  EXPECT_EQ(Gunzip(s.w.Body()), "c");

  // HEAD: the same head, no body.
  s = Serve(gz, dir.Path("app.js"), "HEAD", {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(s.taken);
  EXPECT_EQ(s.w.Sent().Get("Content-Encoding"), "gzip");
  EXPECT_EQ(s.w.Body(), "");
}

TEST(PrecompressedFiles, PreconditionsHoldAsForTheFileItself) {
  TempDir dir;
  dir.Write("app.js", "x");
  dir.SetMTime("app.js", 1700000000);
  http::PrecompressedFiles gz;
  // W/"v1" matches the tag "v1" because If-None-Match compares weakly. An equal If-Modified-Since
  // second also gives 304, and a failed If-Match gives 412.
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  } cases[] = {
      {{{"If-None-Match", "W/\"v1\""}}, 304},
      {{{"If-None-Match", "\"other\""}}, 200},
      {{{"If-Modified-Since", "Tue, 14 Nov 2023 22:13:20 GMT"}}, 304},
      {{{"If-Match", "\"other\""}}, 412},
  };
  for (auto& c : cases) {
    // Appended last, so that front() below still names the condition being tested.
    c.headers.emplace_back("Accept-Encoding", "gzip");
    auto s = Serve(gz, dir.Path("app.js"), "GET", c.headers, "\"v1\"");
    ASSERT_TRUE(s.taken);
    EXPECT_EQ(s.w.Status(), c.status) << c.headers.front().first;
    // A 304 carries no body, so headers that describe one must be absent.
    if (c.status == 304) {
      EXPECT_FALSE(s.w.Sent().Has("Content-Encoding"));
      EXPECT_FALSE(s.w.Sent().Has("Content-Type"));
    }
  }
}

TEST(PrecompressedFiles, LeavesWhatItCannotAnswerToTheCaller) {
  TempDir dir;
  dir.Write("app.js", "x");
  dir.Write("logo.png", "x");
  dir.Mkdir("sub");
  http::PrecompressedFiles gz(5, 4);
  // Its 5 bytes are one more than the 4 passed to the constructor above, which sets it apart from
  // the scripts served in the earlier tests.
  dir.Write("big.js", "12345");
  // The other cases each have their own obstacle: no gzip on offer, a Range header, POST, an
  // image, a missing file or a directory.
  struct Case {
    const char* file;
    const char* method;
    std::vector<std::pair<std::string, std::string>> headers;
  } cases[] = {
      {"app.js", "GET", {{"Accept-Encoding", "deflate"}}},
      {"app.js", "GET", {}},
      {"app.js", "GET", {{"Accept-Encoding", "gzip"}, {"Range", "bytes=0-0"}}},
      {"app.js", "POST", {{"Accept-Encoding", "gzip"}}},
      {"logo.png", "GET", {{"Accept-Encoding", "gzip"}}},
      {"missing.js", "GET", {{"Accept-Encoding", "gzip"}}},
      {"sub", "GET", {{"Accept-Encoding", "gzip"}}},
      {"big.js", "GET", {{"Accept-Encoding", "gzip"}}},
  };
  for (const auto& c : cases) {
    auto s = Serve(gz, dir.Path(c.file), c.method, c.headers);
    EXPECT_FALSE(s.taken) << c.file << " " << c.method;
    // Status 0 means that nothing was sent, so the caller can still write its own complete
    // response.
    EXPECT_EQ(s.w.Status(), 0) << c.file;
  }
}

}  // namespace
