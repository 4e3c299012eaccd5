#pragma once
// Content sniffing after the WHATWG MIME Sniffing Standard, for responses whose handler set
// no Content-Type. Pure; safe from any thread.
#include <string_view>

namespace http {

// The media type of `data` judged from at most its first 512 bytes: a type from the
// standard's signature tables (HTML, XML, PDF, images, audio, video, fonts, archives,
// WebAssembly), "text/plain; charset=utf-8" for text without binary bytes (also for empty
// data), else "application/octet-stream".
std::string_view DetectContentType(std::string_view data);

}  // namespace http
