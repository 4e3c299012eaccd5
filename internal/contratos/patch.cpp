/*
 * Turns a request body into a PatchInput by binding each JSON key to a member pointer for
 * json::DecodeObject to fill, and passes a decoding error on unchanged.
 */
#include "internal/contratos/patch.hpp"

#include "lib/json/decode.hpp"

namespace contratos {

std::expected<PatchInput, errors::Error> DecodePatchInput(std::string_view body) {
  PatchInput in;
  const json::Field fields[] = {
      {"nota", &in.Nota},
      {"justificativa", &in.Justificativa},
      {"finalizar", &in.Finalizar},
  };
  if (auto ok = json::DecodeObject(body, fields); !ok) return std::unexpected(ok.error());
  return in;
}

}  // namespace contratos
