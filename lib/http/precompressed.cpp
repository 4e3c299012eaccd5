/*
 * Answers requests for static files from gzip copies held in memory. Serve first rules out the
 * requests and files it leaves to the caller, then gets a copy from Lookup, evaluates the
 * preconditions and writes the answer. Lookup returns the stored copy while its version equals
 * that of the status passed in, and otherwise reads and compresses the file again. Serve changes
 * no response header before it has the copy, so that after a false result the caller can still
 * answer in its own way.
 */
#include "lib/http/precompressed.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>

#include "lib/files/fd.hpp"
#include "lib/http/compress.hpp"
#include "lib/http/http_date.hpp"
#include "lib/http/mime.hpp"
#include "lib/http/preconditions.hpp"
#include "lib/http/responses.hpp"

namespace http {

namespace {

// One version of one file: a change of content or of permissions moves ctime.
struct Version {
  // dev and ino reveal another file moved to the same name, even one of equal size and mtime.
  std::uint64_t dev, ino, size;
  std::int64_t mtime, ctime;  // nanoseconds
  bool operator==(const Version&) const = default;
};

std::int64_t Nanos(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

Version VersionOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size), Nanos(st.st_mtim), Nanos(st.st_ctim)};
}

}  // namespace

// Not changed once made: requests share it through shared_ptr, so one that is still sending it
// keeps it alive after Lookup has stored a newer one.
struct PrecompressedFiles::Copy {
  Version version;
  std::string gzip;
  std::string lastModified;   // the file's, as an HTTP date; empty for a zero time
  std::string contentLength;  // of the gzip copy
};

namespace {

std::chrono::system_clock::time_point ModTimeOf(const struct stat& st) {
  using namespace std::chrono;
  return system_clock::time_point(duration_cast<system_clock::duration>(
      seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

namespace {

std::optional<std::string> ReadWhole(int fd, std::uint64_t size) {
  std::string data(size, '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    ssize_t n = ::pread(fd, data.data() + got, data.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before `size` bytes, so it shrank after its status was taken; a
    // partial copy is never returned.
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  return data;
}

std::optional<std::string> Gzip(std::string_view data, int level) {
  z_stream z{};
  // 15 is the largest window; the added 16 makes zlib write a gzip header and trailer instead of
  // its own.
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can take all
  // the input and no loop is needed. Any result but Z_STREAM_END counts as failure.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

std::string_view BaseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

PrecompressedFiles::PrecompressedFiles(int level, std::uint64_t maxSize)
    : level_(level), maxSize_(maxSize) {}

std::shared_ptr<const PrecompressedFiles::Copy> PrecompressedFiles::Lookup(const std::string& path,
                                                                           const struct stat& st) {
  const Version version = VersionOf(st);
  {
    // Held only for the search. Reading and compressing run without the lock, so a slow file does
    // not hold up hits on others.
    std::shared_lock lock(mu_);
    if (auto it = copies_.find(path); it != copies_.end() && it->second->version == version) {
      return it->second;
    }
  }
  // Only a new version is opened, and only if it is still the one that was looked at.
  auto file = files::Fd::OpenRead(path);
  if (!file) return nullptr;
  struct stat opened {};
  // The file may have changed or been replaced between the caller's stat and this open; its
  // content would then be stored under a version it does not belong to.
  if (::fstat(file->Get(), &opened) != 0 || VersionOf(opened) != version) return nullptr;
  auto data = ReadWhole(file->Get(), version.size);
  if (!data) return nullptr;
  auto gz = Gzip(*data, level_);
  if (!gz) return nullptr;
  const auto modified = ModTimeOf(st);
  std::string lastModified =
      modified.time_since_epoch().count() != 0 ? FormatHTTPDate(modified) : std::string();
  std::string length = std::to_string(gz->size());
  auto made = std::make_shared<const Copy>(
      Copy{version, *std::move(gz), std::move(lastModified), std::move(length)});
  // Threads that miss at the same time each compress the file; the last to get here stays in the
  // map, and each returns the copy it made.
  std::lock_guard lock(mu_);
  copies_[path] = made;
  return made;
}

bool PrecompressedFiles::Serve(ResponseWriter& w, Request& r, const std::string& path) {
  if (r.method != "GET" && r.method != "HEAD") return false;
  if (r.headers.Has("Range") || !ChoosesGzip(r.headers.Get("Accept-Encoding"))) return false;
  std::string type(w.Header().Get("Content-Type"));
  if (type.empty()) type = SystemMimeTable().TypeByExtension(Extension(BaseName(path)));
  if (!CompressibleType(type)) return false;

  // The copy is checked against the file's status by its name: the file is opened only when
  // it changed, not on every request.
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // This also bounds what is read into memory, as Lookup refuses a file whose size has changed
  // since.
  if (static_cast<std::uint64_t>(st.st_size) > maxSize_) return false;
  auto copy = Lookup(path, st);
  if (!copy) return false;

  // Copied because v.etag is only a view, and the response headers change before it is read.
  const std::string etag(w.Header().Get("ETag"));
  const Validators v{.etag = etag, .modified = ModTimeOf(st)};
  // Set ahead of the preconditions so that a 304 without an "ETag" carries the date too.
  if (!copy->lastModified.empty()) w.Header().Set("Last-Modified", copy->lastModified);
  switch (CheckPreconditions(r.method, r.headers, v)) {
    case Precondition::kNotModified:
      WriteNotModified(w);
      return true;
    case Precondition::kFailed:
      w.WriteHeader(412);
      return true;
    case Precondition::kPass:
      break;
  }
  w.Header().Set("Content-Type", type);
  w.Header().Set("Accept-Ranges", "bytes");
  w.Header().Set("Content-Encoding", "gzip");
  w.Header().Add("Vary", "Accept-Encoding");
  w.Header().Set("Content-Length", copy->contentLength);
  w.WriteHeader(200);
  // The result of the write is dropped: the answer has begun, so even after a failure the caller
  // must not serve the file again.
  if (r.method != "HEAD") (void)w.Write(copy->gzip);
  return true;
}

}  // namespace http
