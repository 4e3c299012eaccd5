#pragma once
// The "grupo" parameter of the panel's pages and its export, spelt as the results API and the
// export's column spell a group (detrator, neutro, promotor).
#include <optional>
#include <string_view>

#include "internal/contratos/comentarios.hpp"

namespace uzonps {

// Absent or empty gives every group; "detrator", "neutro" and "promotor" give theirs, as do
// the plurals the panel's links used to carry ("detratores"…), which bookmarks still hold;
// anything else nullopt.
std::optional<contratos::GrupoNota> GrupoDoParametro(std::string_view v);

// The value that GrupoDoParametro reads back as `g`; empty for every group.
std::string_view ValorGrupo(contratos::GrupoNota g);

}  // namespace uzonps
