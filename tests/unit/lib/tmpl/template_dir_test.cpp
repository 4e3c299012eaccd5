/*
 * Checks which files ParseDir picks from a folder and what it reports on failure. Each test fills
 * its own temporary folder, and Folder deletes it on leaving the test, also when an ASSERT returns
 * early.
 */
#include "lib/tmpl/template_dir.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

class Folder {
 public:
  Folder() {
    // mkdtemp overwrites the X characters in place, so the name must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tmpl-dir-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  const std::string& Path() const { return path_; }
  void Write(const std::string& name, const std::string& text) const {
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before ParseDir reads the folder.
    std::ofstream(path_ + "/" + name) << text;
  }

 private:
  std::string path_;
};

// Only the prefix's .html files become templates, each under its file name; a hidden
// ".html" and other files are left out.
TEST(ParseDir, TakesThePrefixedHtmlFilesOfTheFolder) {
  // Turns a failed Execute into "(none)", so one comparison can check both a template's output and
  // its absence.
  auto run = [](const tmpl::TemplateSet& set, std::string_view name) {
    std::string out;
    return set.Execute(name, tmpl::Value(), out) ? out : "(none)";
  };
  Folder f;
  f.Write("painel.html", "P");
  f.Write("painel_x.html", "X");
  f.Write("form.html", "F");
  // An unclosed action cannot be parsed, so ParseDir would fail if it took this file or
  // painel.txt.
  f.Write(".html", "{{");
  f.Write("painel.txt", "{{");
  auto painel = tmpl::ParseDir(f.Path(), "painel");
  ASSERT_TRUE(painel) << painel.error().Message();
  EXPECT_EQ(run(*painel, "painel_x.html"), "X");
  EXPECT_EQ(run(*painel, "form.html"), "(none)");
  auto all = tmpl::ParseDir(f.Path(), "");
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(run(*all, "form.html"), "F");
}

TEST(ParseDir, SaysWhatFailed) {
  Folder f;
  // The folder must still be empty here: the message is compared whole, including the pattern
  // built from folder and prefix.
  EXPECT_EQ(tmpl::ParseDir(f.Path(), "painel").error().Message(),
            "template: pattern matches no files: `" + f.Path() + "/painel*.html`");
  f.Write("painel.html", "{{if}}");
  EXPECT_FALSE(tmpl::ParseDir(f.Path(), "painel"));
}

}  // namespace
