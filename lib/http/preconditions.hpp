#pragma once
// Conditional requests: evaluates "If-Match", "If-Unmodified-Since", "If-None-Match",
// "If-Modified-Since" and "If-Range" against a response's validators. Pure except for
// WriteNotModified; safe from any thread.
#include <chrono>
#include <optional>
#include <string_view>

#include "lib/http/headers.hpp"
#include "lib/http/response_writer.hpp"

namespace http {

using ModTime = std::optional<std::chrono::system_clock::time_point>;

// What the response offers to compare against.
struct Validators {
  std::string_view etag;  // the response's "ETag", empty when it has none
  ModTime modified;       // the modification time, none when unknown
};

enum class Precondition {
  kPass,         // go on and send the representation
  kNotModified,  // answer 304
  kFailed,       // answer 412
};

// Applies the conditional headers of a request in their order of precedence: "If-Match"
// (strong comparison, "*" matches anything) or, without it, "If-Unmodified-Since"; then
// "If-None-Match" ("*" or any tag equal once W/ is ignored: 304 for GET and HEAD, else 412)
// or, without it, "If-Modified-Since" (GET and HEAD only). Dates compare at whole seconds;
// an unparsable date counts as absent.
Precondition CheckPreconditions(std::string_view method, const Headers& request,
                                const Validators& v);

// True when "If-Modified-Since" alone asks a GET or HEAD for 304.
bool NotModifiedSince(std::string_view method, const Headers& request, ModTime modified);

// True when the request's "Range" may be honoured: no "If-Range" (or not a GET or HEAD),
// or an "If-Range" holding the strong tag of the response or its exact modification second.
bool IfRangeHolds(std::string_view method, const Headers& request, const Validators& v);

// Answers 304: drops "Content-Type", "Content-Length" and "Content-Encoding", and also
// "Last-Modified" when an "ETag" is set.
void WriteNotModified(ResponseWriter& w);

}  // namespace http
