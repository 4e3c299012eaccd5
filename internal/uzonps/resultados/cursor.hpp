#pragma once
// The opaque cursor of the answer list: where the next page continues (the last row of the
// page: its instant in the list's order column, to the microsecond, and its id), and which
// list it belongs to (finalised answers or open requests). Clients pass it back unchanged;
// its text is lowercase hexadecimal and its content may change between versions.
#include <optional>
#include <string>
#include <string_view>

#include "internal/contratos/resultados.hpp"

namespace uzonps {

std::string CodificarCursor(bool finalizadas, const contratos::PosicaoAPI& p);

// The position, or nullopt for anything CodificarCursor did not make for a list of this
// kind: other characters, a cut or altered text, an instant out of range, an id that is not a
// UUID, or a cursor of the other list.
std::optional<contratos::PosicaoAPI> DecodificarCursor(bool finalizadas, std::string_view cursor);

}  // namespace uzonps
