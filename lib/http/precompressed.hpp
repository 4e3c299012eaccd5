#pragma once
// Gzip copies of small static files, compressed once per version of the file and kept in
// memory, so that a client accepting gzip is not served a fresh compression each time (as
// nginx's gzip_static serves a .gz file beside the original, without the file on disk).
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "lib/http/request.hpp"
#include "lib/http/response_writer.hpp"

namespace http {

class PrecompressedFiles {
 public:
  // Copies made at zlib `level`; files larger than `maxSize` are left to the caller.
  explicit PrecompressedFiles(int level = 5, std::uint64_t maxSize = 1 << 20);

  // Answers a GET or HEAD for the regular file at `path` from its gzip copy when the
  // compression layer would gzip the answer (the client accepts gzip, the type is
  // compressible), and the request asks for no byte range. The answer is the one ServeFile
  // gives, compressed: "Last-Modified", "Accept-Ranges", a type the caller set or the
  // extension's, the preconditions against the caller's "ETag" and the modification time
  // (304, 412), plus "Content-Encoding: gzip", "Vary: Accept-Encoding" and the copy's
  // "Content-Length". The file is opened and checked on every call; a changed file (size,
  // modification time or identity) is compressed again. False, with nothing written, when
  // the request or the file does not qualify: the caller then serves it as usual.
  // Thread-safe.
  bool Serve(ResponseWriter& w, Request& r, const std::string& path);

 private:
  struct Copy;
  // The current copy of the file at `path`, whose status is `st`; made if need be.
  std::shared_ptr<const Copy> Lookup(const std::string& path, const struct stat& st);

  int level_;
  std::uint64_t maxSize_;
  std::shared_mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<const Copy>> copies_;  // under mu_
};

}  // namespace http
