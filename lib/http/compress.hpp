#pragma once
// The response-compression layer.
#include "lib/http/handler.hpp"

namespace http {

// Compresses responses with zlib at `level` (1-9) when the client accepts it. The encoding
// comes from "Accept-Encoding", lower-cased and split at ",": "gzip" when any piece contains
// "gzip", else raw "deflate" (no zlib wrapper) when any contains "deflate"; quality values
// are not read. The layer decides when the status goes out (the first body bytes imply
// 200): a response that already has "Content-Encoding" passes unchanged, as does one whose
// "Content-Type" (up to ";") is not one of text/html, text/css, text/plain,
// text/javascript, application/javascript, application/x-javascript, application/json,
// application/atom+xml, application/rss+xml and image/svg+xml. Otherwise it sets
// "Content-Encoding", adds "Accept-Encoding" to "Vary", removes "Content-Length", and
// streams the body through the encoder, finished when the handler returns. Encoders are
// kept in a free list shared by the threads that serve requests.
Middleware Compress(int level);

// Whether the layer would answer with gzip, given the request's "Accept-Encoding".
bool ChoosesGzip(std::string_view accept_encoding);
// Whether the layer compresses a response of this "Content-Type".
bool CompressibleType(std::string_view content_type);

}  // namespace http
