#pragma once
// The answer update the survey form sends.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "lib/errors/error.hpp"

namespace contratos {

// JSON keys: nota, justificativa, finalizar. An absent Nota or Justificativa leaves the
// stored value unchanged; a missing or null "finalizar" is false.
struct PatchInput {
  std::optional<std::int64_t> Nota{};
  std::optional<std::string> Justificativa{};
  bool Finalizar = false;

  bool operator==(const PatchInput&) const = default;
};

// Reads the request body with the rules of lib/json/decode.hpp; the error says why.
std::expected<PatchInput, errors::Error> DecodePatchInput(std::string_view body);

}  // namespace contratos
