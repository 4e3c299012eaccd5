#include "lib/slog/logger.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "lib/slog/record.hpp"

namespace slog {

namespace {

constexpr std::size_t kKeptLineRoom = 4096;

void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A file written at the descriptor's own offset may lose one of two concurrent writes (both
// take the same offset), so only a file opened for appending qualifies. A TCP socket may
// split a write while it waits for buffer space; a local socket queues a small one whole.
bool KeepsWritesWhole(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) return true;
  if (S_ISSOCK(st.st_mode)) {
    int domain = 0;
    socklen_t len = sizeof domain;
    return getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) == 0 && domain == AF_UNIX;
  }
  const int flags = fcntl(fd, F_GETFL);
  return S_ISREG(st.st_mode) && flags >= 0 && (flags & O_APPEND) != 0;
}

}  // namespace

Logger::Logger(int fd, Level lowest)
    : fd_(fd),
      lowest_(lowest),
      journal_(IsJournalStream(fd)),
      whole_writes_(KeepsWritesWhole(fd)) {}

void Logger::Log(Level level, std::string_view msg, std::span<const Attr> attrs) {
  Write(level, PriorityOf(level), msg, attrs);
}

void Logger::Failure(std::string_view msg) { Write(Level::Info, Priority::Err, msg, {}); }

void Logger::Write(Level level, Priority priority, std::string_view msg,
                   std::span<const Attr> attrs) {
  if (!Enabled(level)) return;
  // Each thread formats into its own buffer, which keeps its room from line to line: a
  // busy server writes a line per request, and this spares each one an allocation. A rare
  // long line does not leave its room behind.
  thread_local std::string line;
  line.clear();
  if (journal_) line += JournalPrefix(priority);
  AppendRecord(line, std::chrono::system_clock::now(), level, msg, attrs);
  if (whole_writes_ && line.size() <= PIPE_BUF) {
    WriteUnlocked(line);
  } else {
    WriteLocked(line);
  }
  if (line.capacity() > kKeptLineRoom) std::string().swap(line);
}

void Logger::WriteUnlocked(std::string_view line) {
  // Announced before the check, and a locked writer raises its flag before it counts: one
  // of the two always sees the other (both sequentially consistent).
  unlocked_inflight_.fetch_add(1);
  if (!locked_write_.load()) {
    WriteAll(fd_, line);
    if (unlocked_inflight_.fetch_sub(1) == 1 && locked_write_.load()) {
      unlocked_inflight_.notify_all();
    }
    return;
  }
  if (unlocked_inflight_.fetch_sub(1) == 1) unlocked_inflight_.notify_all();
  std::lock_guard lock(write_mu_);
  WriteAll(fd_, line);
}

void Logger::WriteLocked(std::string_view line) {
  std::lock_guard lock(write_mu_);
  locked_write_.store(true);
  // New unlocked writes now queue on the lock; the ones in flight may sit in a write(2) to a
  // stalled reader, so this sleeps rather than spins until the last of them is done.
  for (int n; (n = unlocked_inflight_.load()) != 0;) unlocked_inflight_.wait(n);
  WriteAll(fd_, line);
  locked_write_.store(false);
}

void Logger::Debug(std::string_view msg, std::initializer_list<Attr> attrs) {
  Log(Level::Debug, msg, attrs);
}
void Logger::Info(std::string_view msg, std::initializer_list<Attr> attrs) {
  Log(Level::Info, msg, attrs);
}
void Logger::Warn(std::string_view msg, std::initializer_list<Attr> attrs) {
  Log(Level::Warn, msg, attrs);
}
void Logger::Error(std::string_view msg, std::initializer_list<Attr> attrs) {
  Log(Level::Error, msg, attrs);
}

namespace {

std::mutex default_mu;

std::shared_ptr<Logger>& DefaultSlot() {
  static std::shared_ptr<Logger> slot = std::make_shared<Logger>(STDERR_FILENO, Level::Info);
  return slot;
}

}  // namespace

std::shared_ptr<Logger> Default() {
  std::lock_guard lock(default_mu);
  return DefaultSlot();
}

void SetDefault(std::shared_ptr<Logger> logger) {
  std::lock_guard lock(default_mu);
  DefaultSlot() = std::move(logger);
}

void LogPlain(std::string_view msg) {
  if (msg.ends_with('\n')) msg.remove_suffix(1);
  Default()->Info(msg);
}

void LogFailure(std::string_view msg) {
  if (msg.ends_with('\n')) msg.remove_suffix(1);
  Default()->Failure(msg);
}

}  // namespace slog
