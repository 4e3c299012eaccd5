#pragma once
// The request body as handlers read it: a pull reader that layers may wrap.
#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "lib/errors/error.hpp"

namespace http {

class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Reads up to buf.size() bytes. Gives the count read, 0 at the end of the body, or an
  // error (for example kErrBodyTooLarge).
  virtual std::expected<std::size_t, errors::Error> Read(std::span<char> buf) = 0;
};

// Reads the rest of `body` into one string, or gives the first read error.
std::expected<std::string, errors::Error> ReadAll(BodyReader& body);

}  // namespace http
