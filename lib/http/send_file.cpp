#include "lib/http/send_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "lib/files/fd.hpp"
#include "lib/http/byte_ranges.hpp"
#include "lib/http/handler.hpp"
#include "lib/http/http_date.hpp"
#include "lib/http/mime.hpp"
#include "lib/http/preconditions.hpp"
#include "lib/http/responses.hpp"
#include "lib/http/sniff.hpp"

namespace http {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kSniffLen = 512;

void OpenError(ResponseWriter& w, const errors::Error& err) {
  // Other failures become a plain 500, so the error's own text does not reach the client.
  if (err.Is(files::ErrNotFound)) return Error(w, "404 page not found", 404);
  if (err.Is(files::ErrPermission)) return Error(w, "403 Forbidden", 403);
  Error(w, "500 Internal Server Error", 500);
}

// Reads up to buf.size() bytes at `offset`, retrying short reads; the count, or -1 on error.
ssize_t ReadAt(int fd, std::span<char> buf, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < buf.size()) {
    ssize_t n = ::pread(fd, buf.data() + got, buf.size() - got, static_cast<off_t>(offset + got));
    // A signal interrupted the read before any data came; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // End of file: the count returned is then smaller than the buffer.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Sends `length` bytes from `offset`. False when the client went away; throws AbortHandler
// when the file ends early or fails, since the length has been promised already.
bool Copy(ResponseWriter& w, int fd, std::uint64_t offset, std::uint64_t length,
          std::vector<char>& buf) {
  while (length > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, buf.size()));
    ssize_t n = ReadAt(fd, std::span(buf.data(), want), offset);
    if (n <= 0) throw AbortHandler{};
    auto got = static_cast<std::size_t>(n);
    if (!w.Write(std::string_view(buf.data(), got))) return false;
    offset += got;
    length -= got;
  }
  return true;
}

std::chrono::system_clock::time_point ModTimeOf(const struct stat& st) {
  using namespace std::chrono;
  auto since_epoch = seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec);
  return system_clock::time_point(duration_cast<system_clock::duration>(since_epoch));
}

// Drops the directories, so "a.b/readme" gives "readme" and a dot in a directory name is not taken
// for an extension.
std::string_view BaseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

void ServeFile(ResponseWriter& w, Request& r, const std::string& path) {
  auto file = files::Fd::OpenRead(path);
  if (!file) return OpenError(w, file.error());
  struct stat st {};
  if (::fstat(file->Get(), &st) != 0) return OpenError(w, files::FromErrno(errno, "stat " + path));
  if (S_ISDIR(st.st_mode)) return OpenError(w, files::ErrNotFound);

  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::string etag(w.Header().Get("ETag"));
  const Validators v{.etag = etag, .modified = ModTimeOf(st)};
  if (v.modified->time_since_epoch().count() != 0) {
    w.Header().Set("Last-Modified", FormatHTTPDate(*v.modified));
  }
  switch (CheckPreconditions(r.method, r.headers, v)) {
    case Precondition::kNotModified:
      return WriteNotModified(w);
    case Precondition::kFailed:
      return w.WriteHeader(412);
    case Precondition::kPass:
      break;
  }

  std::vector<char> buf(kChunk);
  if (!w.Header().Has("Content-Type")) {
    std::string_view type = SystemMimeTable().TypeByExtension(Extension(BaseName(path)));
    if (type.empty()) {
      ssize_t n = ReadAt(file->Get(), std::span(buf.data(), kSniffLen), 0);
      if (n < 0) return OpenError(w, files::FromErrno(errno, "read " + path));
      type = DetectContentType(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    }
    w.Header().Set("Content-Type", type);
  }
  const std::string content_type(w.Header().Get("Content-Type"));

  std::string_view range_header = r.headers.Get("Range");
  if (!IfRangeHolds(r.method, r.headers, v)) range_header = {};
  auto ranges = ParseRange(range_header, size);
  if (!ranges) {
    if (ranges.error() == RangeError::kNoOverlap && size == 0) {
      // Clients that add a Range to every request get an empty file whole, not a 416.
      ranges.emplace();
    } else {
      if (ranges.error() == RangeError::kNoOverlap) {
        w.Header().Set("Content-Range", "bytes */" + std::to_string(size));
      }
      return Error(w, RangeErrorText(ranges.error()), 416);
    }
  }
  // Ranges that add up to more than the file (overlaps, repeats), or too many to be worth
  // their part headers, are answered with the whole file rather than an amplified body.
  if (ranges->size() > kMaxRanges || TotalLength(*ranges) > size) ranges->clear();

  int status = 200;
  std::uint64_t send_length = size;
  std::optional<ByteRangesFraming> framing;
  if (ranges->size() == 1) {
    status = 206;
    send_length = ranges->front().length;
    w.Header().Set("Content-Range", ranges->front().ContentRange(size));
  } else if (ranges->size() > 1) {
    status = 206;
    framing.emplace(ByteRangesFraming::RandomBoundary(), content_type, size);
    send_length = framing->BodyLength(*ranges);
    w.Header().Set("Content-Type", framing->ContentType());
  }
  w.Header().Set("Accept-Ranges", "bytes");
  w.Header().Set("Content-Length", std::to_string(send_length));
  w.WriteHeader(status);
  if (r.method == "HEAD") return;

  if (!framing) {
    std::uint64_t offset = ranges->empty() ? 0 : ranges->front().start;
    Copy(w, file->Get(), offset, send_length, buf);
    return;
  }
  for (std::size_t i = 0; i < ranges->size(); ++i) {
    const ByteRange& part = (*ranges)[i];
    if (!w.Write(framing->PartHeader(i, part))) return;
    if (!Copy(w, file->Get(), part.start, part.length, buf)) return;
  }
  (void)w.Write(framing->Closing());
}

}  // namespace http
