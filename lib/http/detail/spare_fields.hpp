#pragma once
// Field lists that requests and answers have finished with, kept by each thread for the
// next ones: most messages carry the same fields at about the same sizes, which then take
// no allocation. Each thread keeps a few; a list taken on one thread may be given back on
// another.
#include "lib/http/headers.hpp"

namespace http::detail {

// An empty list, with the room of one given back earlier on this thread if there is one.
Headers TakeFieldList();
// Keeps `h`'s room for a later TakeFieldList on this thread, unless enough are kept or its
// holds much memory.
void GiveBackFieldList(Headers&& h);

}  // namespace http::detail
