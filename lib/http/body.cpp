/*
 * Drains a BodyReader through a fixed buffer until it reports 0; an error discards what was
 * already read.
 */
#include "lib/http/body.hpp"

#include <array>

namespace http {

std::expected<std::string, errors::Error> ReadAll(BodyReader& body) {
  std::string out;
  std::array<char, 8192> buf;
  for (;;) {
    auto n = body.Read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.append(buf.data(), *n);
  }
}

}  // namespace http
