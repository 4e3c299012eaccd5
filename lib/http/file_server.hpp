#pragma once
// A handler that serves the tree of files below a directory.
#include <string>

#include "lib/http/handler.hpp"

namespace http {

// Serves files below `root` for every method (HEAD gets no body). The request path, both
// decoded and as sent, must begin with `strip_prefix`, else 404; the rest is cleaned ("." and
// ".." resolved, never above the root, repeated "/" folded) and looked up below `root`.
// Canonical forms are enforced with 301 and a relative "Location" (".../index.html" to "./",
// a directory to "<name>/", a file with a final "/" to "../<name>"). A directory answers its
// index.html, else a listing page; files go through ServeFile. Dotfiles are served and
// symbolic links followed. The handler is stateless and may serve any number of threads.
Handler FileServer(std::string root, std::string strip_prefix);

}  // namespace http
