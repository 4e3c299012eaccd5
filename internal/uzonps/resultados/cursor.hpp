#pragma once
// The opaque cursor of the answer list: where the next page continues (the last row of the
// page: its instant in the list's order column, to the microsecond, and its id), and which
// list it belongs to (the product and the filter: finalised answers or open requests, the
// group, the tenant and the dates; not the page size). Clients pass it back unchanged; its text
// is lowercase hexadecimal and its content may change between versions.
#include <optional>
#include <string>
#include <string_view>

#include "internal/contratos/resultados.hpp"

namespace uzonps {

// The cursor of position `p` in the list of `produto` that `lista` filters (its Limite and
// Depois are not part of the list).
std::string CodificarCursor(std::string_view produto, const contratos::FiltroRespostasAPI& lista,
                            const contratos::PosicaoAPI& p);

// The position, or nullopt for anything CodificarCursor did not make for this very list:
// other characters, a cut or altered text, an instant out of range, an id that is not a
// UUID, or a cursor of another list (another product, the other kind, another filter).
std::optional<contratos::PosicaoAPI> DecodificarCursor(std::string_view produto,
                                                       const contratos::FiltroRespostasAPI& lista,
                                                       std::string_view cursor);

}  // namespace uzonps
