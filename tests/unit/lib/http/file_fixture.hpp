/*
 * Gives tests real files on disk and requests to ask for them. TempDir creates a uniquely named
 * directory, takes paths relative to it and deletes the whole tree when it goes out of scope.
 * MakeRequest fills the request fields directly, without parsing a request line.
 */
#pragma once
// A scratch directory and request builder for the file-serving tests.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "lib/http/request.hpp"

namespace http_test {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "nps-files-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so the template must be a writable string.
    path_ = ::mkdtemp(tmpl.data());
  }
  // With a copy, the first of the two destroyed would delete the directory under the other.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() { std::filesystem::remove_all(path_); }

  std::string Path(const std::string& rel = "") const { return (path_ / rel).string(); }
  void Write(const std::string& rel, const std::string& content) const {
    // ofstream does not create missing directories, so they are made first.
    std::filesystem::create_directories((path_ / rel).parent_path());
    std::ofstream(path_ / rel, std::ios::binary) << content;
  }
  void Mkdir(const std::string& rel) const { std::filesystem::create_directories(path_ / rel); }
  // Sets the modification time of `rel` to `unix_seconds` plus `nanos`.
  void SetMTime(const std::string& rel, long unix_seconds, long nanos = 0) const {
    // The first entry is the access time, the second the modification time.
    struct timespec times[2] = {{unix_seconds, nanos}, {unix_seconds, nanos}};
    ::utimensat(AT_FDCWD, Path(rel).c_str(), times, 0);
  }

 private:
  std::filesystem::path path_;
};

// A request for `path` (decoded and as sent alike unless `raw_path` is given).
inline http::Request MakeRequest(std::string method, std::string path,
                                 std::vector<std::pair<std::string, std::string>> headers = {},
                                 std::string raw_path = "") {
  http::Request r;
  r.method = std::move(method);
  std::size_t q = path.find('?');
  if (q != std::string::npos) {
    // The query is copied before the path is cut: "/static/sub?v=1" becomes path "/static/sub" and
    // query "v=1".
    r.raw_query = path.substr(q + 1);
    path.resize(q);
  }
  r.path = path;
  r.raw_path = raw_path.empty() ? path : raw_path;
  r.target = r.raw_path;
  for (auto& [k, v] : headers) r.headers.Add(k, v);
  return r;
}

}  // namespace http_test
