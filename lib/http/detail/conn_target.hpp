#pragma once
// Splitting a request-target into the parts a Request carries. Pure.
#include <string_view>

#include "lib/http/request.hpp"

namespace http::detail {

// Fills r.raw_path, r.path (percent-decoded) and r.raw_query from r.target, and r.host
// when the target carries an authority (absolute form, or CONNECT's authority form).
// Accepts the origin form ("/a%20b?x=1"), the absolute form ("http://h/p"), "*", and the
// authority form for CONNECT. Gives false for anything else or for a malformed
// percent-escape in the path.
bool ParseTarget(Request& r);

}  // namespace http::detail
