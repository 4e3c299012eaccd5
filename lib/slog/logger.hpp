#pragma once
// The process logger: one key=value text line per record (see record.hpp).
//
// Thread-safe. Lines from concurrent callers are written whole, never interleaved, in the
// order their callers reached the logger. A caller that finds no write in progress writes
// its line itself before it returns; lines that arrive meanwhile are queued, and the
// logger's own thread writes them in batches until the queue is empty. So a busy server pays
// one write(2) per batch, not per line, no caller waits for another's write unless the
// queue is full, and no caller is kept writing other callers' lines for as long as they
// keep coming. Flush() waits until every line logged before it has been written; so does
// the destructor. A short write is continued; errors are ignored. Records below the lowest
// level are dropped.
#include <condition_variable>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "lib/slog/attr.hpp"
#include "lib/slog/level.hpp"

namespace slog {

class Logger {
 public:
  // Writes to `fd`, which the logger does not own and which must outlive it.
  Logger(int fd, Level lowest);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  bool Enabled(Level level) const { return level >= lowest_; }

  void Log(Level level, std::string_view msg, std::span<const Attr> attrs);
  void Debug(std::string_view msg, std::initializer_list<Attr> attrs = {});
  void Info(std::string_view msg, std::initializer_list<Attr> attrs = {});
  void Warn(std::string_view msg, std::initializer_list<Attr> attrs = {});
  void Error(std::string_view msg, std::initializer_list<Attr> attrs = {});

  void Flush();

 private:
  void drainQueued();

  int fd_;
  Level lowest_;
  std::mutex mu_;
  std::condition_variable room_;  // the queue was taken by the writer
  std::condition_variable work_;  // the queue was handed to drainQueued, or stop
  std::condition_variable idle_;  // no write is in progress any more
  std::string queued_;            // lines that arrived during a write
  std::string batch_;             // drainQueued's buffer, kept for its capacity
  bool writing_ = false;          // a caller or drainQueued is writing
  bool handed_ = false;           // drainQueued owns the queue until it is empty
  bool stopping_ = false;
  std::thread drainer_;  // runs drainQueued; last, so it starts with the rest set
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

}  // namespace slog
