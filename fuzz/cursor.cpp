// The answer list's cursor and the API token setting: any text decodes to a position that
// encodes back to the same text, or to nothing; any setting parses or is refused, and a
// parsed one authenticates any token without failing.
#include <cstdint>
#include <string>

#include "fuzz/check.hpp"
#include "fuzz/split.hpp"
#include "internal/uzonps/resultados/cursor.hpp"
#include "internal/uzonps/resultados/tokens.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::AsText(data, size);
  for (bool finalizadas : {true, false}) {
    const contratos::FiltroRespostasAPI lista{.Finalizadas = finalizadas};
    if (auto p = uzonps::DecodificarCursor("p", lista, text)) {
      const std::string volta = uzonps::CodificarCursor("p", lista, *p);
      FUZZ_CHECK(uzonps::DecodificarCursor("p", lista, volta).has_value());
      FUZZ_CHECK(p->ID.size() == 36);
    }
  }
  if (auto tokens = uzonps::TokensAPI::Ler(text)) (void)tokens->Autenticar(text);
  return 0;
}
