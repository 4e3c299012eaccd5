/*
 * Checks the lookup of media types by extension and the helper that cuts the extension from a
 * path. The table is built from inline text, so results do not depend on files of the machine.
 */
#include "lib/http/mime.hpp"

#include <gtest/gtest.h>

TEST(MimeTable, BuiltinEntriesWinAndSystemEntriesComplete) {
  // The js and html entries must lose to the built-in ones, "#" hides csv from the table, and of
  // the two dup lines the first wins.
  http::MimeTable table(
      "# comment line\n"
      "application/x-evil\tjs html\n"
      "text/plain\t\ttxt TEXT # trailing comment csv\n"
      "image/x-icon ico\n"
      "application/first dup\n"
      "application/second dup\n"
      "type-without-extensions\n");
  struct Case {
    std::string_view ext, want;
  };
  for (auto [ext, want] : {
           Case{".js", "text/javascript; charset=utf-8"},
           Case{".JS", "text/javascript; charset=utf-8"},
           Case{".Html", "text/html; charset=utf-8"},
           Case{".wasm", "application/wasm"},
           Case{".avif", "image/avif"},
           Case{".txt", "text/plain; charset=utf-8"},
           Case{".text", "text/plain; charset=utf-8"},
           Case{".ICO", "image/x-icon"},
           Case{".csv", ""},
           Case{".dup", "application/first"},
           Case{".nothing", ""},
           Case{"", ""},
       }) {
    EXPECT_EQ(table.TypeByExtension(ext), want) << ext;
  }
}

TEST(Extension, TakesTheLastDotOfTheLastElement) {
  struct Case {
    std::string_view path, want;
  };
  // The result includes the dot. A dot in a directory name does not count, and a name like
  // ".hidden" is all extension.
  for (auto [path, want] :
       {Case{"web/static/u-zo.nps.js", ".js"}, Case{"a.tar.gz", ".gz"}, Case{"dir.d/file", ""},
        Case{".hidden", ".hidden"}, Case{"trailing.", "."}, Case{"", ""}}) {
    EXPECT_EQ(http::Extension(path), want) << path;
  }
}
