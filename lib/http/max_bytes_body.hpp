#pragma once
// A body reader that yields at most a fixed number of bytes of another.
#include <cstddef>
#include <string_view>

#include "lib/errors/error.hpp"
#include "lib/http/body.hpp"

namespace http {

inline const errors::Error kErrBodyTooLarge =
    errors::Error::Sentinel("http: request body too large");

// Reads through `inner` (which must outlive it). A body of at most `limit` bytes reads as
// it is; once the body proves longer, the bytes within the limit are given and every
// later read fails with kErrBodyTooLarge. Not thread-safe.
class MaxBytesBody : public BodyReader {
 public:
  MaxBytesBody(BodyReader& inner, std::size_t limit) : inner_(inner), left_(limit) {}
  std::expected<std::size_t, errors::Error> Read(std::span<char> buf) override;

 private:
  BodyReader& inner_;
  std::size_t left_;
  bool too_large_ = false;
};

}  // namespace http
