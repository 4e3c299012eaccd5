/*
 * Serves a small real directory tree through http::FileServer and checks status, body and headers.
 * SetUp builds the tree and the handler anew for each test, and Get sends one request through that
 * handler and returns the recorder. The cases cover path resolution, redirects, symbolic links,
 * index pages and directory listings.
 */
#include "lib/http/file_server.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "lib/http/testing/recorder.hpp"
#include "tests/unit/lib/http/file_fixture.hpp"

namespace {

using http_test::MakeRequest;
using http_test::TempDir;

// The served root is `top/static`; `top` holds decoys that must never be reached.
class FileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    top.Write("secret.txt", "outside");
    // The same name exists inside and outside the root with different content, so the body shows
    // which file was reached.
    top.Write("x.txt", "decoy");
    top.Write("static/x.txt", "inside");
    top.Write("static/.env", "dot");
    top.Write("static/sub/y.txt", "why");
    top.Write("static/sub/index.html", "<p>index</p>");
    top.Mkdir("static/empty");
    serve = http::FileServer(top.Path("static"), "/static/");
  }

  http::testing::ResponseRecorder Get(
      const std::string& path, std::string method = "GET",
      std::vector<std::pair<std::string, std::string>> headers = {}) {
    http::testing::ResponseRecorder w;
    auto r = MakeRequest(std::move(method), path, std::move(headers));
    serve(w, r);
    return w;
  }

  // Declared before the handler and so destroyed after it, which keeps the directory in place as
  // long as the handler exists.
  TempDir top;
  http::Handler serve;
};

TEST_F(FileServerTest, ResolvesPathsWithinTheRoot) {
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  // ".." stops at the root instead of climbing out: "/static/../x.txt" gives "inside", not
  // "decoy", and secret.txt is looked for under static, where there is none. "/static" is a 404
  // because it lacks the slash that ends the prefix.
  for (const auto& c : {
           Case{"/static/x.txt", 200, "inside"},
           Case{"/static/../x.txt", 200, "inside"},
           Case{"/static/sub/../../x.txt", 200, "inside"},
           Case{"/static/.//sub///y.txt", 200, "why"},
           Case{"/static/../secret.txt", 404, "404 page not found\n"},
           Case{"/static/sub/../../../../secret.txt", 404, "404 page not found\n"},
           Case{"/static/.env", 200, "dot"},
           Case{"/static/nope", 404, "404 page not found\n"},
           Case{"/static/x.txt/y", 404, "404 page not found\n"},
           Case{"/static", 404, "404 page not found\n"},
           Case{"/other/x.txt", 404, "404 page not found\n"},
           // A NUL must not cut the name short to "x.txt".
           Case{"/static/x.txt" + std::string(1, '\0') + ".png", 404, "404 page not found\n"},
           Case{[] {
                  // This builds a path of 40007 bytes, far longer than usual system limits, which
                  // must still end as a plain 404.
                  std::string p = "/static";
                  for (int i = 0; i < 20000; ++i) p += "/a";
                  return p;
                }(),
                404, "404 page not found\n"},
       }) {
    auto w = Get(c.path);
    EXPECT_EQ(w.Status(), c.status) << c.path;
    EXPECT_EQ(w.Body(), c.body) << c.path;
  }
}

TEST_F(FileServerTest, NeedsThePrefixInTheEncodedPathToo) {
  http::testing::ResponseRecorder w;
  // %73 is "s", so the decoded path has the prefix and only the path as sent lacks it.
  auto r = MakeRequest("GET", "/static/x.txt", {}, "/%73tatic/x.txt");
  serve(w, r);
  EXPECT_EQ(w.Status(), 404);
}

TEST_F(FileServerTest, RedirectsToCanonicalForms) {
  struct Case {
    std::string path, location;
  };
  // Locations are relative to the requested URL: "../x.txt" seen from "/static/x.txt/" leads to
  // "/static/x.txt". The root holds no index.html, yet that name redirects too, so the redirect
  // does not depend on the file being there.
  for (const auto& c : {
           Case{"/static/sub", "sub/"},
           Case{"/static/sub?v=1", "sub/?v=1"},
           Case{"/static/sub/index.html", "./"},
           Case{"/static/index.html", "./"},
           Case{"/static/x.txt/", "../x.txt"},
           Case{"/static/sub/y.txt/", "../y.txt"},
       }) {
    auto w = Get(c.path, "POST");
    EXPECT_EQ(w.Status(), 301) << c.path;
    EXPECT_EQ(w.Sent().Get("Location"), c.location) << c.path;
  }
}

TEST_F(FileServerTest, ServesEveryMethodAndNoBodyToHead) {
  auto post = Get("/static/x.txt", "POST");
  EXPECT_EQ(post.Status(), 200);
  EXPECT_EQ(post.Body(), "inside");
  EXPECT_FALSE(post.Sent().Has("ETag"));
  EXPECT_FALSE(post.Sent().Has("Cache-Control"));

  auto head = Get("/static/x.txt", "HEAD");
  EXPECT_EQ(head.Status(), 200);
  EXPECT_EQ(head.Body(), "");
  // HEAD still reports the length of "inside", 6 bytes, though none of them are sent.
  EXPECT_EQ(head.Sent().Get("Content-Length"), "6");
}

TEST_F(FileServerTest, FollowsSymbolicLinks) {
  // Link and target both lie under the root; links that lead out of it are not covered here.
  std::filesystem::create_symlink(top.Path("static/sub"), top.Path("static/link"));
  auto w = Get("/static/link/y.txt");
  EXPECT_EQ(w.Status(), 200);
  EXPECT_EQ(w.Body(), "why");
}

TEST_F(FileServerTest, SendsTheIndexOfADirectory) {
  auto w = Get("/static/sub/");
  EXPECT_EQ(w.Status(), 200);
  EXPECT_EQ(w.Body(), "<p>index</p>");
  EXPECT_EQ(w.Sent().Get("Content-Type"), "text/html; charset=utf-8");
}

TEST_F(FileServerTest, ListsADirectoryWithEscapedNames) {
  // The files are created out of order, while the listing is expected sorted by byte value, with
  // "<" before "Z" and "Z" before "a".
  for (auto name : {"a&b.txt", "<x>.txt", "Zeta", "q?#.txt", "c:d", "sp ace"}) {
    top.Write(std::string("static/empty/") + name, "");
  }
  top.Mkdir("static/empty/dir");
  auto w = Get("/static/empty/");
  EXPECT_EQ(w.Status(), 200);
  EXPECT_EQ(w.Sent().Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_TRUE(w.Sent().Has("Last-Modified"));
  // Link targets are percent-encoded and then HTML-escaped, the visible names only HTML-escaped.
  // Unencoded, "?" and "#" would start a query or fragment, and "c:d" needs its "./" so that "c:"
  // is not read as a URL scheme.
  EXPECT_EQ(w.Body(),
            "<pre>\n"
            "<a href=\"%3Cx%3E.txt\">&lt;x&gt;.txt</a>\n"
            "<a href=\"Zeta\">Zeta</a>\n"
            "<a href=\"a&amp;b.txt\">a&amp;b.txt</a>\n"
            "<a href=\"./c:d\">c:d</a>\n"
            "<a href=\"dir/\">dir/</a>\n"
            "<a href=\"q%3F%23.txt\">q?#.txt</a>\n"
            "<a href=\"sp%20ace\">sp ace</a>\n"
            "</pre>\n");
}

TEST_F(FileServerTest, ListingRevalidatesByModificationTime) {
  // 1700000000 is 22:13:20 GMT on 14 Nov 2023. A request with that same second gets 304, one with
  // the second before gets the full listing.
  top.SetMTime("static/empty", 1700000000);
  auto fresh =
      Get("/static/empty/", "GET", {{"If-Modified-Since", "Tue, 14 Nov 2023 22:13:20 GMT"}});
  EXPECT_EQ(fresh.Status(), 304);
  EXPECT_EQ(fresh.Body(), "");

  auto stale =
      Get("/static/empty/", "GET", {{"If-Modified-Since", "Tue, 14 Nov 2023 22:13:19 GMT"}});
  EXPECT_EQ(stale.Status(), 200);
  EXPECT_EQ(stale.Sent().Get("Last-Modified"), "Tue, 14 Nov 2023 22:13:20 GMT");
}

TEST_F(FileServerTest, ListsTheRootForTheBarePrefix) {
  auto w = Get("/static/");
  EXPECT_EQ(w.Status(), 200);
  // The root has no index.html, so it is listed. Dot files appear as well, and directories carry a
  // trailing slash.
  EXPECT_EQ(w.Body(),
            "<pre>\n<a href=\".env\">.env</a>\n<a href=\"empty/\">empty/</a>\n"
            "<a href=\"sub/\">sub/</a>\n<a href=\"x.txt\">x.txt</a>\n</pre>\n");
}

}  // namespace
