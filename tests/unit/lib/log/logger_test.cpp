#include "lib/log/logger.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <regex>
#include <string>

namespace {

// An in-memory file the logger writes to, read back by the test.
class MemFile {
 public:
  MemFile() : fd_(memfd_create("log", 0)) {}
  ~MemFile() { close(fd_); }
  int fd() const { return fd_; }
  std::string Contents() const {
    std::string out(static_cast<std::size_t>(lseek(fd_, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(fd_, out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
    return out;
  }

 private:
  int fd_;
};

// The lines of `s` with the leading "time=... " field removed, after checking its form.
std::string WithoutTimes(const std::string& s) {
  static const std::regex time_field(
      R"((^|\n)time=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d) )");
  return std::regex_replace(s, time_field, "$1");
}

TEST(Logger, WritesEnabledRecordsAsLines) {
  MemFile f;
  slog::Logger l(f.fd(), slog::Level::Info);
  l.Debug("dropped");
  l.Info("servidor_iniciado", {slog::String("addr", ":8080")});
  l.Error("erro ao criar pedido", {slog::Err("boom")});
  EXPECT_EQ(WithoutTimes(f.Contents()),
            "level=INFO msg=servidor_iniciado addr=:8080\n"
            "level=ERROR msg=\"erro ao criar pedido\" err=boom\n");
}

TEST(Logger, PlainMessagesBecomeInfoRecordsOnTheDefault) {
  MemFile f;
  auto before = slog::Default();
  slog::SetDefault(std::make_shared<slog::Logger>(f.fd(), slog::Level::Info));
  slog::LogPlain("db connect: refused\n");
  slog::LogPlain("two\n\n");
  slog::LogPlain("");
  slog::SetDefault(before);
  EXPECT_EQ(WithoutTimes(f.Contents()),
            "level=INFO msg=\"db connect: refused\"\n"
            "level=INFO msg=\"two\\n\"\n"
            "level=INFO msg=\"\"\n");
}

}  // namespace
