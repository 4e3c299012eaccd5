#pragma once
// Inputs made of several texts separate them with NUL bytes, so seeds stay easy to write.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The text before the first NUL (all of `s` when there is none); `s` keeps the rest.
inline std::string_view TakePart(std::string_view& s) {
  std::size_t nul = s.find('\0');
  std::string_view part = s.substr(0, nul);
  s.remove_prefix(nul == std::string_view::npos ? s.size() : nul + 1);
  return part;
}

}  // namespace fuzz
