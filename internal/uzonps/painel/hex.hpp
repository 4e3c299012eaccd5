#pragma once
// Bytes as lowercase hexadecimal digits, two per byte (panel tokens and session MACs).
#include <span>
#include <string>

namespace uzonps {

inline std::string HexMinusculo(std::span<const unsigned char> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xf]);
  }
  return out;
}

}  // namespace uzonps
