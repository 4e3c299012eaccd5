/*
 * Opens files for reading, owns their descriptors and turns errno values into project errors.
 * FromErrno wraps the named sentinels, so Is() finds them under the added path.
 */
#include "lib/files/fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace files {

errors::Error FromErrno(int err, std::string_view what) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return ErrNotFound.Wrap(what);
    case EACCES:
    case EPERM:
      return ErrPermission.Wrap(what);
    default:
      return errors::Error(std::string(what) + ": " + std::strerror(err));
  }
}

Fd& Fd::operator=(Fd&& other) noexcept {
  // Self-assignment would otherwise close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<Fd, errors::Error> Fd::OpenRead(std::string_view path) {
  const std::string p(path);
  const std::string what = "open " + p;
  // A NUL would silently cut the path short in the system call.
  if (p.find('\0') != std::string::npos) return std::unexpected(ErrNotFound.Wrap(what));
  Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  // A failed open leaves -1 in fd, which the destructor does not close.
  if (fd.Get() < 0) return std::unexpected(FromErrno(errno, what));
  return fd;
}

}  // namespace files
