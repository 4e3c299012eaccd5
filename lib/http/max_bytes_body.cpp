#include "lib/http/max_bytes_body.hpp"

namespace http {

std::expected<std::size_t, errors::Error> MaxBytesBody::Read(std::span<char> buf) {
  if (too_large_) return std::unexpected(kErrBodyTooLarge);
  if (buf.empty()) return 0;
  // One byte beyond the limit is enough to tell a body that ends there from a longer one.
  if (buf.size() > left_ + 1) buf = buf.first(left_ + 1);
  auto n = inner_.Read(buf);
  if (!n) return n;
  if (*n <= left_) {
    left_ -= *n;
    return n;
  }
  too_large_ = true;
  std::size_t within = left_;
  left_ = 0;
  if (within == 0) return std::unexpected(kErrBodyTooLarge);
  return within;
}

}  // namespace http
