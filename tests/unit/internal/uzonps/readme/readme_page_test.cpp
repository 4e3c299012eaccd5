/*
 * Checks the page that shows a Markdown file as HTML and follows the file while the server runs.
 * The page keeps the converted result and converts again when the file's modification time
 * differs, so the tests set that time themselves and count the calls of a converter they pass in.
 * Further tests cover failures, the frame around the content, code blocks, the accepted methods
 * and many first requests arriving at once.
 */
#include "internal/uzonps/readme/readme_page.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/http/testing/recorder.hpp"
#include "lib/markdown/to_html.hpp"

namespace {

namespace fs = std::filesystem;

// Each test gets its own folder. The README in it does not exist until the test writes it, so the
// missing-file answer can be tested first.
class ReadmePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "readme_page_XXXXXX").string();
    // mkdtemp replaces the X's in the string's own buffer.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = (dir_ / "README.md").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(std::string_view text, long sec, long nsec = 0) {
    // The temporary stream closes at the end of this statement. Were it still open, its late write
    // would overwrite the time set next.
    std::ofstream(path_, std::ios::trunc) << text;
    SetMTime(sec, nsec);
  }
  // Explicit times: two writes in a row may otherwise share one coarse file-system tick.
  void SetMTime(long sec, long nsec) {
    // The first entry is the access time, the second the modification time.
    timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  }

  // A converter that counts its calls and otherwise converts as the page does.
  uzonps::ConversorMarkdown Counting() {
    // The converter keeps a pointer to the fixture, so a page that uses it must not outlive the
    // test.
    return [this](std::string_view md) {
      ++conversions_;
      return markdown::ToHTML(md);
    };
  }

  fs::path dir_;
  std::string path_;
  // Atomic because requests on several threads may reach the converter.
  std::atomic<int> conversions_ = 0;
};

// Sends one request straight to the page, without a server, and gives back what it answered.
http::testing::ResponseRecorder Get(uzonps::ReadmePage& page, std::string method = "GET") {
  http::Request r;
  r.method = std::move(method);
  r.target = r.path = "/";
  http::testing::ResponseRecorder w;
  page.ServeHTTP(w, r);
  return w;
}

TEST_F(ReadmePageTest, FollowsTheFileWithoutRestart) {
  auto page = uzonps::NewReadmePage(path_, Counting());

  auto missing = Get(*page);
  EXPECT_EQ(missing.Status(), 404);
  EXPECT_EQ(missing.Sent().Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(missing.Body(), "README não encontrado: " + path_);

  // Raw HTML and a javascript: link must not reach the page; the converter leaves a comment in
  // place of the first and an empty address in the second.
  Write("# Um\n\n<script>alert(1)</script>\n\n[x](javascript:alert(1))\n", 1'700'000'000);
  auto created = Get(*page);
  EXPECT_EQ(created.Status(), 200);
  EXPECT_EQ(created.Sent().Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(
      created.Body().find("<h1>Um</h1>\n<!-- raw HTML omitted -->\n<p><a href=\"\">x</a></p>"),
      std::string::npos);
  EXPECT_EQ(Get(*page).Body(), created.Body());
  EXPECT_EQ(conversions_, 1) << "an unchanged file is served from memory";

  Write("# Dois\n", 1'700'000'100);
  auto edited = Get(*page);
  EXPECT_NE(edited.Body().find("<h1>Dois</h1>"), std::string::npos);
  EXPECT_EQ(edited.Body().find("<h1>Um</h1>"), std::string::npos);

  struct Touch {
    long sec, nsec;
  };
  // First one nanosecond later, then far back in time. Both must convert again although the text
  // is the same, so the page has to compare times for difference, down to the nanosecond, and not
  // for being newer.
  for (auto [sec, nsec] : {Touch{1'700'000'100, 1}, Touch{1'600'000'000, 1}}) {
    int before = conversions_;
    SetMTime(sec, nsec);
    EXPECT_EQ(Get(*page).Body(), edited.Body());
    EXPECT_EQ(conversions_, before + 1) << "mtime " << sec << "." << nsec;
  }

  fs::remove(path_);
  auto removed = Get(*page);
  EXPECT_EQ(removed.Status(), 404);
  EXPECT_EQ(removed.Body(), "README não encontrado: " + path_);

  // Text and time are those last served before the removal, so the 404 in between must not stick.
  Write("# Dois\n", 1'600'000'000, 1);
  EXPECT_EQ(Get(*page).Body(), edited.Body()) << "a restored file with the old mtime is read again";
}

TEST_F(ReadmePageTest, ReportsReadAndConversionFailures) {
  // A directory at the path exists but cannot be read as a file, which gives the read error and
  // not the "não encontrado" answer.
  fs::create_directory(path_);
  auto unreadable = Get(*uzonps::NewReadmePage(path_));
  EXPECT_EQ(unreadable.Status(), 404);
  EXPECT_EQ(unreadable.Sent().Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(unreadable.Body(), "erro ao ler README");
  fs::remove(path_);

  Write("# x\n", 1'700'000'000);
  // Captured by reference, so the same page can fail first and succeed later.
  bool fail = true;
  auto page = uzonps::NewReadmePage(path_, [&](std::string_view md) {
    // Written out in full because both returns of the lambda must have the same type.
    if (fail) return std::expected<std::string, std::string>(std::unexpected("boom"));
    return markdown::ToHTML(md);
  });
  auto failed = Get(*page);
  EXPECT_EQ(failed.Status(), 404);
  EXPECT_EQ(failed.Body(), "erro ao renderizar README");

  // The file has not changed since the failure, so the 200 needs a second conversion.
  fail = false;
  EXPECT_EQ(Get(*page).Status(), 200) << "a failure is not cached";
}

TEST_F(ReadmePageTest, WrapsTheContentOnce) {
  Write("ignored", 1'700'000'000);
  // The converted text itself holds <!--CONTEUDO_README-->. It must come out unchanged, which
  // fails if the frame's content is filled in by a replacement that also goes over the inserted
  // text.
  auto page = uzonps::NewReadmePage(
      path_, [](std::string_view) { return std::string("<p>[<!--CONTEUDO_README-->]</p>\n"); });
  const std::string body = Get(*page).Body();

  EXPECT_TRUE(body.starts_with("<!doctype html>\n<html lang=\"pt-br\">")) << body;
  for (std::string_view part :
       {"<meta charset=\"utf-8\">",
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
        "<title>u-zo.nps • README</title>", ".wrap{max-width:980px;margin:0 auto;padding:24px}",
        "<main class=\"wrap\">\n<div class=\"card\">\n<p>[<!--CONTEUDO_README-->]</p>\n\n<p "
        "class=\"muted\" style=\"margin-top:16px\">Página gerada automaticamente a partir de "
        "README.md</p>\n</div>\n</main>"}) {
    EXPECT_NE(body.find(part), std::string::npos) << part;
  }
}

// Code blocks scroll sideways on a phone, so each one is a tab stop; text that merely shows
// the tag stays text.
TEST_F(ReadmePageTest, CodeBlocksAreKeyboardReachable) {
  // A fenced block, an indented block and an inline mention of the tag; the first two get the
  // tabindex, the third must stay escaped text.
  Write("```html\n<pre>x</pre>\n```\n\n    indented\n\nthe `<pre>` tag\n", 1'700'000'000);
  auto page = uzonps::NewReadmePage(path_);
  const std::string body = Get(*page).Body();

  EXPECT_NE(body.find("<pre tabindex=\"0\"><code class=\"language-html\">&lt;pre&gt;x&lt;/pre&gt;"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("<pre tabindex=\"0\"><code>indented"), std::string::npos) << body;
  EXPECT_NE(body.find("<p>the <code>&lt;pre&gt;</code> tag</p>"), std::string::npos) << body;
  // No block may be left without its tabindex.
  EXPECT_EQ(body.find("<pre>"), std::string::npos) << body;
}

TEST_F(ReadmePageTest, AnswersOnlyGetAndHead) {
  Write("# x\n", 1'700'000'000);
  auto page = uzonps::NewReadmePage(path_);

  auto head = Get(*page, "HEAD");
  EXPECT_EQ(head.Status(), 200);
  EXPECT_EQ(head.Sent().Get("Content-Type"), "text/html; charset=utf-8");
  // HEAD answers with the status and type of a GET but no body.
  EXPECT_EQ(head.Body(), "");

  // HTTP methods are case-sensitive, so "get" and "head" are refused as well.
  for (std::string method : {"POST", "PUT", "DELETE", "get", "head"}) {
    auto w = Get(*page, method);
    EXPECT_EQ(w.Status(), 405) << method;
    EXPECT_TRUE(w.Sent().Empty()) << method;
    EXPECT_EQ(w.Body(), "") << method;
  }
}

TEST_F(ReadmePageTest, ConcurrentFirstRequestsConvertOnce) {
  Write("# Junto\n", 1'700'000'000);
  constexpr int kRequests = 16;
  // Must equal the number of threads: with fewer arrivals the converter would wait forever.
  std::latch arrived(kRequests);
  // The one conversion waits until every request has been issued, so requests that
  // skipped the lock would convert too.
  auto page = uzonps::NewReadmePage(path_, [&](std::string_view md) {
    ++conversions_;
    arrived.wait();
    return markdown::ToHTML(md);
  });

  // Sized before the threads start, so each writes its own element and needs no lock.
  std::vector<std::string> bodies(kRequests);
  std::vector<std::jthread> threads;
  for (int i = 0; i < kRequests; ++i) {
    threads.emplace_back([&, i] {
      // Counted before the request is made. Afterwards would be a deadlock, as the converting
      // thread would wait for its own arrival.
      arrived.count_down();
      bodies[i] = Get(*page).Body();
    });
  }
  // Destroying a jthread joins it, so the bodies and the count are final before the checks.
  threads.clear();

  EXPECT_EQ(conversions_, 1);
  for (const auto& b : bodies) EXPECT_EQ(b, bodies[0]);
  EXPECT_NE(bodies[0].find("<h1>Junto</h1>"), std::string::npos);
}

}  // namespace
