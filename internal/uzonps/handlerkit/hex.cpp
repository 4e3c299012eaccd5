/*
 * Converts bytes to lowercase hex digits and back, both directions sharing one digit table in
 * which a digit's position is its value.
 */
#include "internal/uzonps/handlerkit/hex.hpp"

namespace uzonps {

namespace {

constexpr std::string_view kDigitos = "0123456789abcdef";

}  // namespace

std::string HexMinusculo(std::span<const unsigned char> bytes) {
  std::string out;
  out.reserve(2 * bytes.size());
  for (unsigned char b : bytes) {
    out.push_back(kDigitos[b >> 4]);
    out.push_back(kDigitos[b & 0xf]);
  }
  return out;
}

std::optional<std::string> DecodeHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const std::size_t a = kDigitos.find(hex[i]), b = kDigitos.find(hex[i + 1]);
    if (a == std::string_view::npos || b == std::string_view::npos) return std::nullopt;
    // Both positions are below 16 here, so the sum fits one byte: "4f" gives 4 * 16 + 15 = 79.
    out.push_back(static_cast<char>(a * 16 + b));
  }
  return out;
}

}  // namespace uzonps
