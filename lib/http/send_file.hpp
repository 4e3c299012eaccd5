#pragma once
// Sending one file from disk as the answer to a request.
#include <string>

#include "lib/http/request.hpp"
#include "lib/http/response_writer.hpp"

namespace http {

// Answers `r` with the regular file at `path`, opened and read on every call, streamed in
// chunks. Opening errors answer 404 "404 page not found" (missing, or a directory),
// 403 "403 Forbidden" or 500 "500 Internal Server Error". Sets "Last-Modified" and
// "Accept-Ranges: bytes"; evaluates the conditional headers against the "ETag" the caller may
// have set and the modification time (304, 412); keeps a "Content-Type" the caller set, else
// takes it from the extension (SystemMimeTable) or sniffs the first 512 bytes; honours
// "Range" under "If-Range" (206 with one part or multipart/byteranges, 416 with
// "Content-Range: bytes */<size>" when nothing overlaps); sets "Content-Length"; sends no
// body to HEAD. If the file comes up short while streaming, throws AbortHandler so the
// connection closes instead of sending a truncated answer.
void ServeFile(ResponseWriter& w, Request& r, const std::string& path);

}  // namespace http
