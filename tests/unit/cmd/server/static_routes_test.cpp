/*
 * Sends requests through a router to the static file routes and checks the recorded status, body
 * and headers. Three widget files carry an ETag made from the version given at registration and
 * must be revalidated, while other requests get plain file serving without that tag. The files are
 * found relative to the working directory, so the fixture moves the whole process into a scratch
 * folder for each test; tests sharing a process must therefore run one at a time.
 */
#include "cmd/server/static_routes.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "lib/http/testing/recorder.hpp"
#include "tests/unit/lib/http/file_fixture.hpp"

namespace {

using http_test::MakeRequest;

// Runs the routes from a scratch working directory holding web/static.
class StaticRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each body names its file, so a test can tell which one was served.
    for (auto name : {"u-zo.nps.js", "u-zo.nps.wasm", "wasm_exec.js", "teste.html", "x.txt"}) {
      dir.Write(std::string("web/static/") + name, std::string("content of ") + name);
    }
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    RegistrarRotasEstaticas(router, "1700000000123456789");
  }
  // Runs before the fixture's members are destroyed, so the process has left the scratch folder by
  // the time `dir` goes.
  void TearDown() override { std::filesystem::current_path(old_cwd); }

  http::testing::ResponseRecorder Do(
      std::string method, std::string path,
      std::vector<std::pair<std::string, std::string>> headers = {}) {
    http::testing::ResponseRecorder w;
    auto r = MakeRequest(std::move(method), std::move(path), std::move(headers));
    router.Serve(w, r);
    return w;
  }

  // The double quotes belong to the header value: an ETag is a quoted string, here around the
  // version passed in SetUp.
  static constexpr std::string_view kTag = "\"1700000000123456789\"";
  http_test::TempDir dir;
  std::filesystem::path old_cwd;
  http::Router router;
};

TEST_F(StaticRoutesTest, WidgetFilesCarryTheStartupTag) {
  struct Case {
    std::string path, type;
  };
  // The two scripts expect different types, so the type cannot come from the .js extension alone.
  for (const auto& c : {Case{"/static/u-zo.nps.js", "text/javascript; charset=utf-8"},
                        Case{"/static/u-zo.nps.wasm", "application/wasm"},
                        Case{"/static/wasm_exec.js", "application/javascript"}}) {
    auto w = Do("GET", c.path);
    EXPECT_EQ(w.Status(), 200) << c.path;
    // Cutting the 8 characters of "/static/" leaves the file name: "/static/u-zo.nps.js" must
    // return "content of u-zo.nps.js".
    EXPECT_EQ(w.Body(), "content of " + c.path.substr(8)) << c.path;
    EXPECT_EQ(w.Sent().Get("ETag"), kTag) << c.path;
    EXPECT_EQ(w.Sent().Get("Cache-Control"), "no-cache, must-revalidate") << c.path;
    EXPECT_EQ(w.Sent().Get("Content-Type"), c.type) << c.path;
    EXPECT_TRUE(w.Sent().Has("Last-Modified")) << c.path;
    EXPECT_EQ(w.Sent().Get("Accept-Ranges"), "bytes") << c.path;
  }
}

TEST_F(StaticRoutesTest, CurrentTagRevalidatesEvenWithoutTheFile) {
  // With the file gone, a 304 shows that the tag was compared without needing the file.
  std::filesystem::remove(dir.Path("web/static/u-zo.nps.wasm"));
  auto exact = Do("GET", "/static/u-zo.nps.wasm", {{"If-None-Match", std::string(kTag)}});
  EXPECT_EQ(exact.Status(), 304);
  EXPECT_EQ(exact.Body(), "");
  EXPECT_EQ(exact.Sent().Get("ETag"), kTag);
  EXPECT_EQ(exact.Sent().Get("Cache-Control"), "no-cache, must-revalidate");
  EXPECT_FALSE(exact.Sent().Has("Content-Type"));

  // A stale tag does need the file, so the same request now ends in 404.
  auto missing = Do("GET", "/static/u-zo.nps.wasm", {{"If-None-Match", "\"old\""}});
  EXPECT_EQ(missing.Status(), 404);
  EXPECT_EQ(missing.Body(), "404 page not found\n");
}

TEST_F(StaticRoutesTest, WeakOrListedTagsRevalidateThroughTheFileSender) {
  // If-None-Match compares weakly, so the W/ prefix does not matter; one match in a list is
  // enough, and * matches whatever exists. The file is present here, unlike in the test above.
  for (std::string inm :
       {"W/" + std::string(kTag), "\"a\", " + std::string(kTag), std::string("*")}) {
    auto w = Do("GET", "/static/u-zo.nps.js", {{"If-None-Match", inm}});
    EXPECT_EQ(w.Status(), 304) << inm;
    EXPECT_EQ(w.Sent().Get("ETag"), kTag) << inm;
    EXPECT_FALSE(w.Sent().Has("Content-Type")) << inm;
    // The full 200 response carries this header, but the 304 must leave it out.
    EXPECT_FALSE(w.Sent().Has("Last-Modified")) << inm;
  }
}

TEST_F(StaticRoutesTest, HeadOfTheWidgetReachesThePlainFileServer) {
  // The tag and cache headers belong to the GET routes, so their absence shows who answered.
  // Content-Length still gives the 22 bytes a GET would send, though the body is empty.
  auto w = Do("HEAD", "/static/u-zo.nps.js");
  EXPECT_EQ(w.Status(), 200);
  EXPECT_EQ(w.Body(), "");
  EXPECT_EQ(w.Sent().Get("Content-Length"),
            std::to_string(std::string("content of u-zo.nps.js").size()));
  EXPECT_FALSE(w.Sent().Has("ETag"));
  EXPECT_FALSE(w.Sent().Has("Cache-Control"));
}

TEST_F(StaticRoutesTest, OtherFilesAndFixedRoutes) {
  struct Case {
    std::string method, path;
    int status;
    std::string body;
  };
  // The plain server reads files whatever the method, so POST and DELETE answer like GET.
  // "/static" without its slash is a 404, not a redirect to the listing. The fixture writes x.txt
  // only inside web/static, so the path with ".." still resolves to that folder.
  for (const auto& c : {
           Case{"GET", "/static", 404, "404 page not found\n"},
           Case{"POST", "/static/teste.html", 200, "content of teste.html"},
           Case{"DELETE", "/static/x.txt", 200, "content of x.txt"},
           Case{"GET", "/static/../x.txt", 200, "content of x.txt"},
           Case{"GET", "/teste.html", 200, "content of teste.html"},
           Case{"GET", "/favicon.ico", 404, "404 page not found\n"},
       }) {
    auto w = Do(c.method, c.path);
    EXPECT_EQ(w.Status(), c.status) << c.method << " " << c.path;
    EXPECT_EQ(w.Body(), c.body) << c.method << " " << c.path;
  }
  auto listing = Do("GET", "/static/");
  EXPECT_EQ(listing.Status(), 200);
  EXPECT_NE(listing.Body().find("<a href=\"u-zo.nps.js\">u-zo.nps.js</a>\n"), std::string::npos);
}

TEST(NewVersaoWidget, IsNanosecondsSinceTheEpochInDecimal) {
  std::string a = NewVersaoWidget();
  // Nanosecond counts have had 19 digits since 2001, when they reached 10^18, and keep them until
  // a signed 64-bit count runs out in 2262.
  EXPECT_EQ(a.size(), 19u);
  EXPECT_EQ(a.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_NE(a.front(), '0');
  // Read after the version was made, so it is the upper bound; the lower one allows 60 seconds,
  // written in nanoseconds.
  auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  EXPECT_LE(std::stoll(a), now);
  EXPECT_GT(std::stoll(a), now - 60'000'000'000LL);
}

}  // namespace
