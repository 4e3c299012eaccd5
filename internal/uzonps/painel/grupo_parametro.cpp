/*
 * Translates between the "grupo" parameter and the answer filter, one function for each direction.
 */
#include "internal/uzonps/painel/grupo_parametro.hpp"

#include "internal/contratos/grupo_nps.hpp"

namespace uzonps {

std::optional<contratos::GrupoNota> GrupoDoParametro(std::string_view v) {
  using contratos::GrupoNota;
  if (v.empty()) return GrupoNota::kTodos;
  if (v == "detratores") return GrupoNota::kDetratores;
  if (v == "neutros") return GrupoNota::kNeutros;
  if (v == "promotores") return GrupoNota::kPromotores;
  // The singular spellings are compared with what ValorGrupo writes, so both directions share one
  // source and a link it produced reads back.
  for (GrupoNota g : {GrupoNota::kDetratores, GrupoNota::kNeutros, GrupoNota::kPromotores}) {
    if (v == ValorGrupo(g)) return g;
  }
  return std::nullopt;
}

std::string_view ValorGrupo(contratos::GrupoNota g) {
  const auto grupo = contratos::GrupoDoFiltro(g);
  return grupo ? contratos::NomeGrupo(*grupo) : std::string_view();
}

}  // namespace uzonps
