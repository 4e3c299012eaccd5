#pragma once
// The process logger: one key=value text line per record (see record.hpp).
//
// Thread-safe. Each caller writes its own line before it returns, so a line is out once
// Log returns and nothing is lost when the process ends. Where the kernel keeps a single
// write whole (a pipe or FIFO up to PIPE_BUF bytes, a file opened for appending, a local
// socket such as the journal's, a terminal), a line of up to PIPE_BUF bytes goes out in one
// write(2) with no lock taken, so callers on different threads never wait for each other's
// writes, which on a busy server cost more (a sleep and a wake-up per contended write) than
// the writes themselves. Longer lines, and every line to anything else (a file written at
// its own offset, a TCP socket), are written one at a time, after the lock-free writes in
// flight, so they too arrive whole. Lines from one thread arrive in their order. A short
// write is continued; errors are ignored. Records below the lowest level are dropped.
// Where fd is the journal's stream, each line starts with its syslog priority (journal.hpp).
#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "lib/slog/attr.hpp"
#include "lib/slog/journal.hpp"
#include "lib/slog/level.hpp"

namespace slog {

class Logger {
 public:
  // Writes to `fd`, which the logger does not own and which must outlive it.
  Logger(int fd, Level lowest);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  bool Enabled(Level level) const { return level >= lowest_; }

  void Log(Level level, std::string_view msg, std::span<const Attr> attrs);
  void Debug(std::string_view msg, std::initializer_list<Attr> attrs = {});
  void Info(std::string_view msg, std::initializer_list<Attr> attrs = {});
  void Warn(std::string_view msg, std::initializer_list<Attr> attrs = {});
  void Error(std::string_view msg, std::initializer_list<Attr> attrs = {});
  // An INFO record that the journal files at priority err: a failure that ends the process,
  // whose line keeps the level it has always had.
  void Failure(std::string_view msg);

 private:
  void Write(Level level, Priority priority, std::string_view msg, std::span<const Attr> attrs);
  void WriteUnlocked(std::string_view line);
  void WriteLocked(std::string_view line);

  int fd_;
  Level lowest_;
  bool journal_;                           // fd is the journal's stream
  bool whole_writes_;                      // the kernel keeps a write of up to PIPE_BUF whole
  std::mutex write_mu_;                    // one locked write at a time
  std::atomic<bool> locked_write_{false};  // a locked write is under way, or about to be
  std::atomic<int> unlocked_inflight_{0};  // lines being written without the lock
};

// The process-wide default logger. Until SetDefault is called it writes to standard error
// at level INFO. Both are thread-safe; a logger replaced while in use stays alive until its
// last user lets go.
std::shared_ptr<Logger> Default();
void SetDefault(std::shared_ptr<Logger> logger);

// The bridge for plain messages (fatal start-up messages, the HTTP server's own notices):
// one INFO record on the default logger with `msg` as its message, a trailing line feed
// removed, and no attributes.
void LogPlain(std::string_view msg);
// The same for a failure that ends the process (Logger::Failure).
void LogFailure(std::string_view msg);

}  // namespace slog
