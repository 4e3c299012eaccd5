#pragma once
// Reading a whole file into memory.
#include <expected>
#include <string>
#include <string_view>

#include "lib/errors/error.hpp"

namespace files {

// The whole content of the file at `path`. Errors are "open <path>: <reason>" or
// "read <path>: <reason>", with files::ErrNotFound or files::ErrPermission underneath when the
// reason is one of those (a directory reads as an error of neither kind).
std::expected<std::string, errors::Error> ReadFile(std::string_view path);

}  // namespace files
