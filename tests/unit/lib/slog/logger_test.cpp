/*
 * Runs loggers against real descriptors (in-memory files, a pipe, a Unix socket pair) and compares
 * the bytes that come out. The single-threaded tests pass the output through WithoutTimes, which
 * checks and strips the varying timestamp so the rest can be compared exactly. The tests with many
 * threads look instead at line counts, and over the pipe and socket also at each line's order and
 * wholeness. Two tests change process-wide state, the default logger and an environment variable,
 * and put it back before they end.
 */
#include "lib/slog/logger.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/lib/slog/log_lines.hpp"

namespace {

// An in-memory file the logger writes to, read back by the test.
class MemFile {
 public:
  MemFile() : fd_(memfd_create("log", 0)) {}
  ~MemFile() { close(fd_); }
  int fd() const { return fd_; }
  std::string Contents() const {
    // The size comes from seeking to the end, which also leaves the shared file offset there;
    // pread then reads from 0 without moving it, so a later write would still land after the
    // existing text.
    std::string out(static_cast<std::size_t>(lseek(fd_, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(fd_, out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
    return out;
  }

 private:
  int fd_;
};

using log_lines::IsLogTime;
using log_lines::WithoutTimes;

// Writers and checker both call this, so the expected padding follows from the thread number
// alone: thread 1 gets 6000 bytes, above Linux's 4096-byte limit for atomic pipe writes, and
// thread 2 gets 100.
std::size_t PadFor(int thread) { return thread % 2 ? 6000 : 100; }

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
  // The default is global to the process; it is restored before `f` closes its descriptor, so no
  // later test logs through a dead one.
  auto before = slog::Default();
  slog::SetDefault(std::make_shared<slog::Logger>(f.fd(), slog::Level::Info));
  slog::LogPlain("db connect: refused\n");
  slog::LogPlain("two\n\n");
  slog::LogPlain("");
  slog::SetDefault(before);
  // One trailing newline is dropped: "two\n\n" keeps a single one, shown escaped inside the
  // quotes. An empty message still makes a record.
  EXPECT_EQ(WithoutTimes(f.Contents()),
            "level=INFO msg=\"db connect: refused\"\n"
            "level=INFO msg=\"two\\n\"\n"
            "level=INFO msg=\"\"\n");
}

// The journal files a line by the priority at its start and keeps the rest as the text.
TEST(Logger, OnTheJournalsStreamEachLineStartsWithItsPriority) {
  MemFile journal, other;
  struct stat st {};
  ASSERT_EQ(fstat(journal.fd(), &st), 0);
  // systemd's form for this variable is device:inode, so it matches `journal` and not `other`,
  // although both loggers run with it set.
  const std::string stream = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  ASSERT_EQ(setenv("JOURNAL_STREAM", stream.c_str(), 1), 0);
  {
    slog::Logger toJournal(journal.fd(), slog::Level::Debug);
    slog::Logger elsewhere(other.fd(), slog::Level::Debug);
    for (slog::Logger* l : {&toJournal, &elsewhere}) {
      l->Debug("d");
      l->Info("servidor_iniciado");
      l->Warn("w");
      l->Error("erro ao criar pedido", {slog::Err("boom")});
      // A failure keeps level=INFO in its text but carries priority 3, the same as an error.
      l->Failure("db connect: refused");
    }
  }
  unsetenv("JOURNAL_STREAM");
  std::string lines;
  const std::string written = journal.Contents();
  std::string_view rest = written;
  for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos;) {
    const std::string_view line = rest.substr(0, end + 1);
    rest.remove_prefix(end + 1);
    // The three bytes of the priority, such as "<7>", are split off first because WithoutTimes
    // expects "time=" at the start of a line.
    lines += line.substr(0, 3);
    lines += WithoutTimes(line.substr(3));
  }
  EXPECT_EQ(lines,
            "<7>level=DEBUG msg=d\n"
            "<6>level=INFO msg=servidor_iniciado\n"
            "<4>level=WARN msg=w\n"
            "<3>level=ERROR msg=\"erro ao criar pedido\" err=boom\n"
            "<3>level=INFO msg=\"db connect: refused\"\n");
  EXPECT_EQ(WithoutTimes(other.Contents()),
            "level=DEBUG msg=d\nlevel=INFO msg=servidor_iniciado\nlevel=WARN msg=w\n"
            "level=ERROR msg=\"erro ao criar pedido\" err=boom\n"
            "level=INFO msg=\"db connect: refused\"\n");
}

// Many threads logging at once through a pipe, or a local socket as the journal's, that fills
// up (the reader is slower than the writers), half of them lines longer than a pipe keeps
// whole: every line arrives whole and exactly once, each thread's in its order.
void LogConcurrentlyThrough(int fds[2]) {
  // Only the reader thread touches this until it is joined. The function takes over both
  // descriptors and closes them.
  std::string got;
  std::thread reader([&] {
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
      got.append(buf, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  constexpr int kThreads = 8, kLines = 500;
  {
    slog::Logger l(fds[1], slog::Level::Info);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        const std::string pad(PadFor(t), 'x');
        for (int i = 0; i < kLines; ++i) {
          l.Info("m", {slog::Int("t", t), slog::Int("i", i), slog::String("pad", pad)});
        }
      });
    }
    for (auto& w : writers) w.join();
  }
  // The read loop ends only when the write end is closed, so this must come before the join or the
  // join would wait forever. The logger is already destroyed by then.
  close(fds[1]);
  reader.join();
  close(fds[0]);

  // The `i` expected next from each thread; a repeated, skipped or reordered line breaks the
  // match.
  std::vector<int> next(kThreads, 0);
  std::string_view rest = got;
  int lines = 0;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // A failed ASSERT leaves only this function, which must therefore return void; the calling
    // test goes on.
    ASSERT_NE(end, std::string_view::npos);
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    int t = -1, i = -1;
    const std::size_t at = line.find(" msg=m t=");
    ASSERT_NE(at, std::string_view::npos) << line;
    ASSERT_EQ(std::sscanf(line.data() + at, " msg=m t=%d i=%d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(i, next[t]++) << line;
    EXPECT_TRUE(line.ends_with(" pad=" + std::string(PadFor(t), 'x'))) << line.substr(0, 80);
    ++lines;
  }
  // Catches lines lost from the end of a thread's run, which the sequence check cannot see: 8 *
  // 500 = 4000.
  EXPECT_EQ(lines, kThreads * kLines);
}

TEST(Logger, ConcurrentLinesArriveWholeOnceAndInOrder) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  LogConcurrentlyThrough(fds);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  LogConcurrentlyThrough(fds);
}

// Every line logged by threads that have returned is in the file, with the logger still
// alive, whether the file is written at its own offset or appended to.
TEST(Logger, LinesAreOutWhenTheCallReturns) {
  for (bool append : {false, true}) {
    MemFile f;
    if (append) {
      ASSERT_EQ(fcntl(f.fd(), F_SETFL, O_APPEND), 0);
    }
    slog::Logger l(f.fd(), slog::Level::Info);
    constexpr int kThreads = 8, kLines = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&] {
        for (int i = 0; i < kLines; ++i) l.Info("m");
      });
    }
    for (auto& w : writers) w.join();
    const std::string got = f.Contents();
    // Writes that overlapped at the same offset would overwrite each other and leave fewer than
    // 4000 newlines.
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), kThreads * kLines) << "append " << append;
  }
}

}  // namespace
