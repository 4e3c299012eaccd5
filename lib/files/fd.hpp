#pragma once
// The one owner of a file descriptor, and the errors of opening and reading files.
//
// An Fd closes its descriptor when it is destroyed or assigned over; it moves and never
// copies. Used by one thread at a time.
#include <expected>
#include <string_view>
#include <utility>

#include "lib/errors/error.hpp"

namespace files {

// A file or a directory on its path is missing (ENOENT, ENOTDIR), or the path is one no file
// can have (too long, or holding a NUL byte).
inline const errors::Error ErrNotFound = errors::Error::Sentinel("no such file or directory");
// The process may not open or read it (EACCES, EPERM).
inline const errors::Error ErrPermission = errors::Error::Sentinel("permission denied");

// "<what>: <reason>" for the system error `err`, with ErrNotFound or ErrPermission as its
// cause when it is one of those.
errors::Error FromErrno(int err, std::string_view what);

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  // Opens `path` read-only (close-on-exec); errors are "open <path>: <reason>".
  static std::expected<Fd, errors::Error> OpenRead(std::string_view path);

  // The descriptor, or -1 when this owns none.
  int Get() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace files
