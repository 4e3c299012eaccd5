#pragma once
// A BodyReader over a fixed text, for tests and for bodies already in memory.
#include <algorithm>
#include <cstring>
#include <string>

#include "lib/http/body.hpp"

namespace http::testing {

class StringBody : public BodyReader {
 public:
  explicit StringBody(std::string data) : data_(std::move(data)) {}
  std::expected<std::size_t, errors::Error> Read(std::span<char> buf) override {
    std::size_t n = std::min(buf.size(), data_.size() - pos_);
    std::memcpy(buf.data(), data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

}  // namespace http::testing
