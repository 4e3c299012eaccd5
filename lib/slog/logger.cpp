#include "lib/slog/logger.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include "lib/slog/record.hpp"

namespace slog {

namespace {

// Bounds the memory that lines waiting behind a slow write can take.
constexpr std::size_t kMaxQueued = 1 << 20;
// Buffers grown larger by a burst are given back.
constexpr std::size_t kKeepCapacity = 64 << 10;

void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

Logger::Logger(int fd, Level lowest)
    : fd_(fd), lowest_(lowest), drainer_([this] { drainQueued(); }) {}

Logger::~Logger() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  work_.notify_one();
  drainer_.join();
}

void Logger::Log(Level level, std::string_view msg, std::span<const Attr> attrs) {
  if (!Enabled(level)) return;
  std::string line = FormatRecord(std::chrono::system_clock::now(), level, msg, attrs);
  std::unique_lock lock(mu_);
  room_.wait(lock, [&] { return !writing_ || queued_.size() < kMaxQueued; });
  if (writing_) {
    queued_ += line;
    return;
  }
  writing_ = true;
  lock.unlock();
  WriteAll(fd_, line);
  lock.lock();
  if (queued_.empty()) {
    writing_ = false;
    idle_.notify_all();
    return;
  }
  // Lines came in during the write. Under load they keep coming; a caller that stayed to
  // write them would keep its own client waiting, so the logger's thread takes them over.
  handed_ = true;
  work_.notify_one();
}

void Logger::Flush() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return !writing_; });
}

void Logger::drainQueued() {
  // The process's signals are for the threads that wait for them, never for this one.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::unique_lock lock(mu_);
  for (;;) {
    work_.wait(lock, [&] { return handed_ || stopping_; });
    if (!handed_) return;
    while (!queued_.empty()) {
      batch_.swap(queued_);
      room_.notify_all();
      lock.unlock();
      WriteAll(fd_, batch_);
      batch_.clear();
      if (batch_.capacity() > kKeepCapacity) batch_.shrink_to_fit();
      lock.lock();
    }
    handed_ = false;
    writing_ = false;
    room_.notify_all();
    idle_.notify_all();
  }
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

}  // namespace slog
