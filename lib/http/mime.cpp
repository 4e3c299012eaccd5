/*
 * Builds a map from extension to media type and answers lookups from it. The constructor enters
 * the built-in list before the lines of the given text, and that order settles conflicts. Added
 * extensions and looked-up ones both pass through Lower, so that they meet on the same key.
 */
#include "lib/http/mime.hpp"

#include <utility>

#include "lib/files/read_file.hpp"

namespace http {

namespace {

// Write new extensions in lower case, with the dot: they are entered as they stand, as are the
// types, which do not pass through WithCharset.
constexpr std::pair<std::string_view, std::string_view> kBuiltin[] = {
    {".avif", "image/avif"},
    {".css", "text/css; charset=utf-8"},
    {".gif", "image/gif"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".wasm", "application/wasm"},
    {".webp", "image/webp"},
    {".xml", "text/xml; charset=utf-8"},
};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// '\r' counts as a blank so that a CRLF line end does not stick to the last extension.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string WithCharset(std::string_view type) {
  std::string out(type);
  if (type.starts_with("text/") && type.find("charset=") == std::string_view::npos) {
    out += "; charset=utf-8";
  }
  return out;
}

}  // namespace

MimeTable::MimeTable(std::string_view mime_types) {
  for (const auto& [ext, type] : kBuiltin) types_.emplace(ext, type);

  while (!mime_types.empty()) {
    std::size_t nl = mime_types.find('\n');
    std::string_view line = mime_types.substr(0, nl);
    // The last line may have no newline; npos + 1 would wrap to 0 and the loop would never end.
    mime_types.remove_prefix(nl == std::string_view::npos ? mime_types.size() : nl + 1);

    // The first field is the type, each later one an extension: "text/plain txt LOG" adds .txt and
    // .log, both as "text/plain; charset=utf-8". A type alone adds nothing.
    std::string_view type;
    while (!line.empty()) {
      while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
      std::size_t end = 0;
      while (end < line.size() && !IsSpace(line[end])) ++end;
      std::string_view field = line.substr(0, end);
      line.remove_prefix(end);
      if (field.empty() || field.front() == '#') break;
      if (type.empty()) {
        type = field;
        continue;
      }
      // emplace keeps what is there: the built-in entries and earlier lines win.
      types_.emplace("." + Lower(field), WithCharset(type));
    }
  }
}

// The result points into the table and is valid only as long as the table is.
std::string_view MimeTable::TypeByExtension(std::string_view ext) const {
  auto it = types_.find(Lower(ext));
  return it == types_.end() ? std::string_view{} : std::string_view(it->second);
}

const MimeTable& SystemMimeTable() {
  // The language runs this initializer once, even when several threads make the first call
  // together.
  static const MimeTable table = [] {
    // Without the system's table only the built-in types are known.
    return MimeTable(files::ReadFile("/etc/mime.types").value_or(""));
  }();
  return table;
}

std::string_view Extension(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    // A dot in a directory name does not count: "conf.d/hosts" has no extension.
    if (c == '/') break;
    if (c == '.') return path.substr(i - 1);
  }
  return {};
}

}  // namespace http
