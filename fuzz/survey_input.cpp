// Reading the survey API's two bodies as the handlers do: decode, then validate.
#include <cstdint>

#include "fuzz/check.hpp"
#include "fuzz/split.hpp"
#include "internal/contratos/patch.hpp"
#include "internal/contratos/pedido.hpp"
#include "internal/uzonps/pesquisa/validate.hpp"

// Gives the same bytes to both decoders and checks that what a validator accepts keeps its rules:
// a product name, a settled e-mail, a score within the scale.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body = fuzz::AsText(data, size);
  if (auto in = contratos::DecodePedidoInput(body)) {
    if (uzonps::ValidatePedidoInput(*in)) {
      FUZZ_CHECK(!in->ProdutoNome.empty());
      FUZZ_CHECK(uzonps::normalizeEmail(in->UsuarioEmail) == in->UsuarioEmail);
    }
  }
  if (auto in = contratos::DecodePatchInput(body)) {
    // Copied before the first validation, so the 0-10 pass starts from the decoded values whatever
    // the first call does to `*in`.
    contratos::PatchInput zero = *in;
    if (uzonps::ValidatePatchInput(*in) && in->Nota) {
      FUZZ_CHECK(*in->Nota >= 1 && *in->Nota <= 10);
    }
    if (uzonps::ValidatePatchInput(zero, contratos::kEscala0a10) && zero.Nota) {
      FUZZ_CHECK(*zero.Nota >= 0 && *zero.Nota <= 10);
    }
  }
  // Runs on the raw bytes, even when neither decoder took them.
  std::string email = uzonps::normalizeEmail(body);
  uzonps::emailRe(email);
  return 0;
}
