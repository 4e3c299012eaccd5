/*
 * Reads a file chunk by chunk into a string, with an Fd that closes the descriptor on every
 * return.
 */
#include "lib/files/read_file.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "lib/files/fd.hpp"

namespace files {

std::expected<std::string, errors::Error> ReadFile(std::string_view path) {
  auto fd = Fd::OpenRead(path);
  if (!fd) return std::unexpected(fd.error());
  std::string data;
  std::array<char, 64 * 1024> buf;
  for (;;) {
    ssize_t n = ::read(fd->Get(), buf.data(), buf.size());
    // A signal interrupted the read before it delivered data; trying again loses nothing.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(FromErrno(errno, "read " + std::string(path)));
    if (n == 0) return data;
    data.append(buf.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace files
