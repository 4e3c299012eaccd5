/*
 * Runs http::ServeFile on real files in a temporary directory and checks what a response recorder
 * took from it. The fixture writes a ten-byte file.txt with a fixed modification time before each
 * test, so ranges, lengths and dates can be compared with literals. Tests go through Serve for a
 * plain recorder, or call http::ServeFile themselves when they need their own writer, a preset
 * header or an unusual path.
 */
#include "lib/http/send_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "lib/http/byte_ranges.hpp"
#include "lib/http/handler.hpp"
#include "lib/http/testing/recorder.hpp"
#include "tests/unit/lib/http/file_fixture.hpp"

namespace {

using http_test::MakeRequest;
using http_test::TempDir;

// Must name the same second as the time SetUp gives file.txt, without its fraction.
constexpr std::string_view kModifiedDate = "Tue, 14 Nov 2023 22:13:20 GMT";  // 1700000000

// A recorder that remembers the largest single write, to see that files are streamed.
class ChunkRecorder : public http::testing::ResponseRecorder {
 public:
  // Notes the size before passing the data on, so Body() still holds the whole answer for
  // comparison.
  std::expected<std::size_t, errors::Error> Write(std::string_view data) override {
    largest = std::max(largest, data.size());
    return ResponseRecorder::Write(data);
  }
  std::size_t largest = 0;
};

class ServeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("file.txt", "0123456789");
    // The quarter second matters: HTTP dates carry whole seconds, so a comparison without
    // truncation would find the file newer than kModifiedDate and the If-Modified-Since request
    // below would get 200 instead of 304.
    dir.SetMTime("file.txt", 1700000000, 250'000'000);
  }

  // The entity tag reaches ServeFile through the response header, set before the call. With an
  // empty etag no header is set, which leaves the modification time as the only validator.
  http::testing::ResponseRecorder Serve(http::Request r, const std::string& rel = "file.txt",
                                        std::string_view etag = {}) {
    http::testing::ResponseRecorder w;
    if (!etag.empty()) w.Header().Set("ETag", etag);
    http::ServeFile(w, r, dir.Path(rel));
    return w;
  }

  TempDir dir;
};

TEST_F(ServeFileTest, SendsTheFileWithItsValidators) {
  // The upper-case extension checks that the type lookup ignores case.
  dir.Write("page.HTML", "<p>hi</p>");
  auto w = Serve(MakeRequest("GET", "/x"), "page.HTML");
  EXPECT_EQ(w.Status(), 200);
  EXPECT_EQ(w.Body(), "<p>hi</p>");
  EXPECT_EQ(w.Sent().Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(w.Sent().Get("Content-Length"), "9");
  EXPECT_EQ(w.Sent().Get("Accept-Ranges"), "bytes");
  EXPECT_TRUE(w.Sent().Has("Last-Modified"));

  // HEAD announces the length GET would send, 10 for file.txt, with an empty body.
  auto head = Serve(MakeRequest("HEAD", "/x"));
  EXPECT_EQ(head.Status(), 200);
  EXPECT_EQ(head.Body(), "");
  EXPECT_EQ(head.Sent().Get("Content-Length"), "10");
  EXPECT_EQ(head.Sent().Get("Last-Modified"), kModifiedDate);
}

TEST_F(ServeFileTest, StreamsLargeFilesInChunks) {
  std::string big(1 << 20, 'x');
  // Marks the start of each 4096-byte block, so a lost, repeated or swapped chunk changes the
  // content. Offset 0 gets 'a', 4096 gets 'o' (4096 % 26 is 14) and 8192 gets 'c'.
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + i % 26);
  dir.Write("big.bin", big);
  ChunkRecorder w;
  auto r = MakeRequest("GET", "/big.bin");
  http::ServeFile(w, r, dir.Path("big.bin"));
  EXPECT_EQ(w.Body(), big);
  // A quarter of 1 MiB is 262144 bytes, and each single write has to stay below that.
  EXPECT_LT(w.largest, big.size() / 4);
}

TEST_F(ServeFileTest, AbortsWhenTheFileShrinksWhileSending) {
  // The file has to be longer than one chunk, so that part of it is still to be read when the cut
  // comes.
  dir.Write("big.bin", std::string(1 << 20, 'x'));
  // Cuts the file down once the first chunk has gone out.
  class Truncating : public http::testing::ResponseRecorder {
   public:
    explicit Truncating(std::string path) : path_(std::move(path)) {}
    // Truncates on each call, but after the first the file already has 10 bytes, so later calls
    // change nothing.
    std::expected<std::size_t, errors::Error> Write(std::string_view data) override {
      ::truncate(path_.c_str(), 10);
      return ResponseRecorder::Write(data);
    }

   private:
    std::string path_;
  } w(dir.Path("big.bin"));
  auto r = MakeRequest("GET", "/big.bin");
  // The answer has begun by now and its status can no longer be changed. Throwing AbortHandler
  // makes the server drop the connection, so the client does not take a short body for a complete
  // one.
  EXPECT_THROW(http::ServeFile(w, r, dir.Path("big.bin")), http::AbortHandler);
}

TEST_F(ServeFileTest, AnswersOpenFailures) {
  dir.Mkdir("sub");
  // A name that does not exist, a path that goes through a regular file, and a directory all count
  // as not found.
  for (auto rel : {"missing.txt", "file.txt/below", "sub"}) {
    auto w = Serve(MakeRequest("GET", "/x"), rel);
    EXPECT_EQ(w.Status(), 404) << rel;
    EXPECT_EQ(w.Body(), "404 page not found\n") << rel;
    EXPECT_EQ(w.Sent().Get("Content-Type"), "text/plain; charset=utf-8") << rel;
    EXPECT_EQ(w.Sent().Get("X-Content-Type-Options"), "nosniff") << rel;
  }
  // Names no file can have.
  for (std::string name :
       {dir.Path("file.txt") + std::string(1, '\0') + ".png", dir.Path(std::string(5000, 'n'))}) {
    // The first name has a NUL after an existing path: taken as a C string it would end there and
    // open file.txt. The second has a single component of 5000 characters, more than common file
    // systems allow.
    http::testing::ResponseRecorder w;
    auto r = MakeRequest("GET", "/x");
    http::ServeFile(w, r, name);
    EXPECT_EQ(w.Status(), 404);
    EXPECT_EQ(w.Body(), "404 page not found\n");
  }
}

TEST_F(ServeFileTest, AnswersForbiddenForAnUnreadableFile) {
  // Permission bits do not stop root from reading, so the open would succeed and the test would
  // fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  dir.Write("secret.txt", "s");
  ::chmod(dir.Path("secret.txt").c_str(), 0);
  auto w = Serve(MakeRequest("GET", "/x"), "secret.txt");
  EXPECT_EQ(w.Status(), 403);
  EXPECT_EQ(w.Body(), "403 Forbidden\n");
}

TEST_F(ServeFileTest, ChoosesTheContentType) {
  // The explicit length of 6 keeps the NUL bytes; built from the bare literal, the string would
  // end at the first one. The name has no extension, so the type has to come from the content.
  dir.Write("icon", std::string("\x00\x00\x01\x00\x01\x00", 6) + std::string(40, '\0'));
  dir.Write("notes", "plain words");
  dir.Write("mod.wasm", "\0asm");
  struct Case {
    std::string rel, preset, want;
  };
  // A type already in the header wins over the one for .txt, and names without an extension are
  // typed by their content.
  for (const auto& c : {
           Case{"mod.wasm", "", "application/wasm"},
           Case{"file.txt", "application/javascript", "application/javascript"},
           Case{"icon", "", "image/x-icon"},
           Case{"notes", "", "text/plain; charset=utf-8"},
       }) {
    http::testing::ResponseRecorder w;
    if (!c.preset.empty()) w.Header().Set("Content-Type", c.preset);
    auto r = MakeRequest("GET", "/x");
    http::ServeFile(w, r, dir.Path(c.rel));
    EXPECT_EQ(w.Sent().Get("Content-Type"), c.want) << c.rel;
  }
}

TEST_F(ServeFileTest, NotModifiedKeepsOnlyValidators) {
  // The request's weak tag matches the strong one on the response, since If-None-Match compares
  // tags weakly.
  auto tagged =
      Serve(MakeRequest("GET", "/x", {{"If-None-Match", "W/\"v1\""}}), "file.txt", "\"v1\"");
  EXPECT_EQ(tagged.Status(), 304);
  EXPECT_EQ(tagged.Body(), "");
  EXPECT_EQ(tagged.Sent().Get("ETag"), "\"v1\"");
  // With an ETag present even Last-Modified is dropped; the dated answer below has no tag and
  // keeps it.
  for (auto name : {"Content-Type", "Content-Length", "Last-Modified"}) {
    EXPECT_FALSE(tagged.Sent().Has(name)) << name;
  }

  // The modification time is truncated to the second it is announced with.
  auto dated = Serve(MakeRequest("GET", "/x", {{"If-Modified-Since", std::string(kModifiedDate)}}));
  EXPECT_EQ(dated.Status(), 304);
  EXPECT_EQ(dated.Sent().Get("Last-Modified"), kModifiedDate);
  EXPECT_FALSE(dated.Sent().Has("Content-Type"));

  // The tag the client insists on is not the current one, so the precondition fails and nothing of
  // the file is sent.
  auto failed = Serve(MakeRequest("GET", "/x", {{"If-Match", "\"v2\""}}), "file.txt", "\"v1\"");
  EXPECT_EQ(failed.Status(), 412);
  EXPECT_EQ(failed.Body(), "");
}

TEST_F(ServeFileTest, SendsOneRequestedRange) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    // An empty content_range stands for an answer without that header.
    std::string body, content_range;
  };
  const std::string date(kModifiedDate);
  // With 10 bytes, "-3" starts at 10 - 3 = 7 and "7-99" is cut to end at 9. An If-Range value that
  // does not match, by tag or by one second, turns the request into one for the whole file. In
  // "10-,3-" the first range starts past the last byte and is dropped, and the one left is sent as
  // a plain 206 rather than as multipart.
  for (const auto& c : {
           Case{{{"Range", "bytes=2-4"}}, 206, "234", "bytes 2-4/10"},
           Case{{{"Range", "bytes=-3"}}, 206, "789", "bytes 7-9/10"},
           Case{{{"Range", "bytes=7-99"}}, 206, "789", "bytes 7-9/10"},
           Case{{{"Range", "bytes=2-4"}, {"If-Range", "\"v1\""}}, 206, "234", "bytes 2-4/10"},
           Case{{{"Range", "bytes=2-4"}, {"If-Range", date}}, 206, "234", "bytes 2-4/10"},
           Case{{{"Range", "bytes=2-4"}, {"If-Range", "\"old\""}}, 200, "0123456789", ""},
           Case{{{"Range", "bytes=2-4"}, {"If-Range", "Tue, 14 Nov 2023 22:13:19 GMT"}},
                200,
                "0123456789",
                ""},
           // More bytes asked than the file holds: the whole file instead.
           Case{{{"Range", "bytes=0-9,0-9"}}, 200, "0123456789", ""},
           Case{{{"Range", "bytes=10-,3-"}}, 206, "3456789", "bytes 3-9/10"},
       }) {
    auto w = Serve(MakeRequest("GET", "/x", c.headers), "file.txt", "\"v1\"");
    std::string what =
        c.headers.front().second + " " + (c.headers.size() > 1 ? c.headers.back().second : "");
    EXPECT_EQ(w.Status(), c.status) << what;
    EXPECT_EQ(w.Body(), c.body) << what;
    EXPECT_EQ(w.Sent().Get("Content-Range"), c.content_range) << what;
    EXPECT_EQ(w.Sent().Get("Content-Length"), std::to_string(c.body.size())) << what;
  }
}

TEST_F(ServeFileTest, SendsSeveralRangesAsMultipart) {
  auto w = Serve(MakeRequest("GET", "/x", {{"Range", "bytes=0-1,-2"}}));
  EXPECT_EQ(w.Status(), 206);
  std::string_view type = w.Sent().Get("Content-Type");
  constexpr std::string_view kPrefix = "multipart/byteranges; boundary=";
  ASSERT_TRUE(type.starts_with(kPrefix)) << type;
  // The boundary is not known beforehand, so it is taken from the header. The assertion above has
  // to come first, since substr throws when the value is shorter than the prefix.
  std::string b(type.substr(kPrefix.size()));
  // The parts carry the file's own type, because the outer Content-Type is taken by the multipart
  // one.
  EXPECT_EQ(w.Body(), "--" + b +
                          "\r\nContent-Range: bytes 0-1/10\r\nContent-Type: text/plain; "
                          "charset=utf-8\r\n\r\n01\r\n--" +
                          b +
                          "\r\nContent-Range: bytes 8-9/10\r\nContent-Type: text/plain; "
                          "charset=utf-8\r\n\r\n89\r\n--" +
                          b + "--\r\n");
  EXPECT_EQ(w.Sent().Get("Content-Length"), std::to_string(w.Body().size()));

  auto head = Serve(MakeRequest("HEAD", "/x", {{"Range", "bytes=0-1,-2"}}));
  EXPECT_EQ(head.Status(), 206);
  EXPECT_EQ(head.Body(), "");
  // HEAD has to work out the full multipart length without writing it, and the boundary must have
  // the same length in both answers for the two to agree.
  EXPECT_EQ(head.Sent().Get("Content-Length"), std::to_string(w.Body().size()));
}

TEST_F(ServeFileTest, AnswersTooManyRangesWithTheWholeFile) {
  const std::string content(1000, 'x');
  dir.Write("big", content);
  // Builds n one-byte ranges at even offsets, so none touch or overlap: 3 gives
  // "bytes=0-0,2-2,4-4".
  auto ranges = [](std::size_t n) {
    std::string h = "bytes=0-0";
    for (std::size_t i = 1; i < n; ++i)
      h += "," + std::to_string(i * 2) + "-" + std::to_string(i * 2);
    return h;
  };
  auto most = Serve(MakeRequest("GET", "/x", {{"Range", ranges(http::kMaxRanges)}}), "big");
  EXPECT_EQ(most.Status(), 206);
  // The last of n ranges lies at 2 * (n - 1), so 198 is right only while kMaxRanges is 100.
  // Finding that header where the last Content-Range stands shows it is the final part.
  EXPECT_EQ(most.Body().find("Content-Range: bytes 198-198/1000"),
            most.Body().rfind("Content-Range"));

  // One range more and the Range header is ignored, not refused. The 101 bytes asked for are far
  // fewer than the 1000 in the file, so it is the count that decides here.
  auto beyond = Serve(MakeRequest("GET", "/x", {{"Range", ranges(http::kMaxRanges + 1)}}), "big");
  EXPECT_EQ(beyond.Status(), 200);
  EXPECT_EQ(beyond.Body(), content);
  EXPECT_FALSE(beyond.Sent().Has("Content-Range"));
}

TEST_F(ServeFileTest, RefusesRangesItCannotSatisfy) {
  // Offset 10 is one past the last byte. The refusal names the size, so a client can ask again.
  auto beyond = Serve(MakeRequest("GET", "/x", {{"Range", "bytes=10-20"}}));
  EXPECT_EQ(beyond.Status(), 416);
  EXPECT_EQ(beyond.Sent().Get("Content-Range"), "bytes */10");

  // A header that does not parse gets 416 as well, but without a size.
  auto garbage = Serve(MakeRequest("GET", "/x", {{"Range", "bytes=x-"}}));
  EXPECT_EQ(garbage.Status(), 416);
  EXPECT_FALSE(garbage.Sent().Has("Content-Range"));

  dir.Write("empty", "");
  // No range fits a file of 0 bytes, yet the answer is an empty 200 and not 416.
  auto empty = Serve(MakeRequest("GET", "/x", {{"Range", "bytes=0-"}}), "empty");
  EXPECT_EQ(empty.Status(), 200);
  EXPECT_EQ(empty.Sent().Get("Content-Length"), "0");
}

}  // namespace
