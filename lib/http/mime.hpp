#pragma once
// Media types by file-name extension.
//
// A fixed built-in table comes first; a system mime.types database adds the extensions the
// built-in table lacks, never overriding it. Text types without a charset get
// "; charset=utf-8". Tables are read-only once built and safe to share between threads.
#include <string>
#include <string_view>
#include <unordered_map>

namespace http {

class MimeTable {
 public:
  // The built-in entries completed by `mime_types`, text in the mime.types format
  // ("type ext1 ext2 ...", "#" starts a comment).
  explicit MimeTable(std::string_view mime_types = {});

  // The type for `ext` (with its dot, e.g. ".JS"), compared without regard to case, or
  // empty when unknown.
  std::string_view TypeByExtension(std::string_view ext) const;

 private:
  std::unordered_map<std::string, std::string> types_;
};

// The process-wide table: built-in entries and /etc/mime.types when it exists, read once
// on first use.
const MimeTable& SystemMimeTable();

// The extension of the last element of `path`, from its last dot ("a/b.tar.gz" gives ".gz"),
// or empty.
std::string_view Extension(std::string_view path);

}  // namespace http
