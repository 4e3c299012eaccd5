#include "lib/http/file_server.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "lib/http/html_escape.hpp"
#include "lib/http/http_date.hpp"
#include "lib/http/preconditions.hpp"
#include "lib/http/responses.hpp"
#include "lib/http/send_file.hpp"

namespace http {

namespace {

// The lexical clean of a rooted path: "/a/./b/../c//d/" gives "/a/c/d"; ".." stops at "/".
std::string CleanPath(std::string_view p) {
  std::vector<std::string_view> parts;
  while (!p.empty()) {
    std::size_t slash = p.find('/');
    std::string_view seg = p.substr(0, slash);
    p.remove_prefix(slash == std::string_view::npos ? p.size() : slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(seg);
  }
  std::string out;
  for (auto seg : parts) {
    out += '/';
    out += seg;
  }
  return out.empty() ? "/" : out;
}

// The last element of a slash path, ignoring final slashes; "/" when only slashes remain.
std::string_view LastElement(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return p;
  std::size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

bool KeepInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.~$&+,/:;=@").find(static_cast<char>(c)) != std::string_view::npos;
}

// `name` as a relative URL path: bytes outside the path set percent-encoded, and "./" in
// front when a colon in the first segment would read as a scheme.
std::string LinkTo(std::string_view name) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  if (name.substr(0, name.find('/')).find(':') != std::string_view::npos) out = "./";
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (KeepInPath(c)) {
      out.push_back(ch);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

// A redirect relative to the request path, keeping the query; no body, so that it reads the
// same below any prefix.
void LocalRedirect(ResponseWriter& w, Request& r, std::string location) {
  if (!r.raw_query.empty()) location += "?" + r.raw_query;
  w.Header().Set("Location", location);
  w.WriteHeader(301);
}

std::chrono::system_clock::time_point ModTimeOf(const struct stat& st) {
  using namespace std::chrono;
  auto since_epoch = seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec);
  return system_clock::time_point(duration_cast<system_clock::duration>(since_epoch));
}

void ListDirectory(ResponseWriter& w, Request& r, const std::string& dir, const struct stat& st) {
  const auto modified = ModTimeOf(st);
  if (NotModifiedSince(r.method, r.headers, modified)) return WriteNotModified(w);
  if (modified.time_since_epoch().count() != 0) {
    w.Header().Set("Last-Modified", FormatHTTPDate(modified));
  }

  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (it->is_directory(type_ec)) name += '/';
    names.push_back(std::move(name));
  }
  if (ec) return Error(w, "Error reading directory", 500);
  std::sort(names.begin(), names.end());

  std::string page = "<pre>\n";
  for (const auto& name : names) {
    page += "<a href=\"" + HtmlEscape(LinkTo(name)) + "\">" + HtmlEscape(name) + "</a>\n";
  }
  page += "</pre>\n";
  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  (void)w.Write(page);
}

void ServePath(ResponseWriter& w, Request& r, const std::string& root, const std::string& url) {
  if (url.ends_with("/index.html")) return LocalRedirect(w, r, "./");

  const std::string name = CleanPath(url);
  const std::string fs_path = root + name;
  struct stat st {};
  // A failed stat falls through to ServeFile, which answers the same failure.
  bool found = fs_path.find('\0') == std::string::npos && ::stat(fs_path.c_str(), &st) == 0;
  if (!found || !S_ISDIR(st.st_mode)) {
    if (found && url.ends_with('/')) {
      std::string_view base = LastElement(url);
      // Only a root that is itself a file gets here.
      if (base == "/") return Error(w, "http: attempting to traverse a non-directory", 500);
      return LocalRedirect(w, r, "../" + std::string(base));
    }
    return ServeFile(w, r, fs_path);
  }

  if (!url.ends_with('/')) return LocalRedirect(w, r, std::string(LastElement(url)) + "/");
  std::string index = (name == "/" ? root : fs_path) + "/index.html";
  struct stat index_st {};
  if (::stat(index.c_str(), &index_st) == 0 && !S_ISDIR(index_st.st_mode)) {
    return ServeFile(w, r, index);
  }
  ListDirectory(w, r, fs_path, st);
}

}  // namespace

Handler FileServer(std::string root, std::string strip_prefix) {
  if (root.empty()) root = ".";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return [root = std::move(root), prefix = std::move(strip_prefix)](ResponseWriter& w, Request& r) {
    if (!r.path.starts_with(prefix) || !r.raw_path.starts_with(prefix)) return NotFound(w, r);
    std::string url = r.path.substr(prefix.size());
    if (!url.starts_with('/')) url.insert(0, "/");
    ServePath(w, r, root, url);
  };
}

}  // namespace http
