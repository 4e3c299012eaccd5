/*
 * Writes log records at or above a lowest level to a file descriptor, and holds the process-wide
 * default logger. The level methods all pass through Log, and LogPlain reaches it through the
 * default logger.
 */
#include "lib/log/logger.hpp"

#include <unistd.h>

#include <chrono>

#include "lib/log/record.hpp"

namespace slog {

Logger::Logger(int fd, Level lowest) : fd_(fd), lowest_(lowest) {}

void Logger::Log(Level level, std::string_view msg, std::span<const Attr> attrs) {
  if (!Enabled(level)) return;
  const std::string line = FormatRecord(std::chrono::system_clock::now(), level, msg, attrs);
  // Taken after formatting, so threads wait for each other only during the write.
  std::lock_guard lock(mu_);
  // One write per line keeps concurrent lines whole; a short or failed write is not retried.
  [[maybe_unused]] ssize_t n = ::write(fd_, line.data(), line.size());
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

// Built on first use; callers hold default_mu while they use the returned reference.
std::shared_ptr<Logger>& DefaultSlot() {
  static std::shared_ptr<Logger> slot = std::make_shared<Logger>(STDERR_FILENO, Level::Info);
  return slot;
}

}  // namespace

// Returns a shared copy, so a logger in use stays alive when SetDefault replaces it.
std::shared_ptr<Logger> Default() {
  std::lock_guard lock(default_mu);
  return DefaultSlot();
}

void SetDefault(std::shared_ptr<Logger> logger) {
  std::lock_guard lock(default_mu);
  DefaultSlot() = std::move(logger);
}

void LogPlain(std::string_view msg) {
  // The record ends in its own newline; only one is removed here.
  if (msg.ends_with('\n')) msg.remove_suffix(1);
  Default()->Info(msg);
}

}  // namespace slog
