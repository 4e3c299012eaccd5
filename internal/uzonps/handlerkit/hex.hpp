#pragma once
// Bytes as lowercase hexadecimal digits, two per byte (panel tokens, session MACs, the results
// API's cursors), and back.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace uzonps {

std::string HexMinusculo(std::span<const unsigned char> bytes);

// The bytes `hex` spells in lowercase digits; nullopt for an odd length or any other character.
std::optional<std::string> DecodeHex(std::string_view hex);

}  // namespace uzonps
