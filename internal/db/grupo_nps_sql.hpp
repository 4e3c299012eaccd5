#pragma once
// The NPS grouping in SQL, built from the bounds of internal/contratos/grupo_nps.hpp, so that
// the stores' counts and filters and the C++ labels follow one rule. A NULL score, or one
// outside the scale, meets none of the conditions, as it is in no group there.
//
// The per-tenant rollup (resumo.hpp) stores its counts per group, made with these conditions
// when each row was written: after a change of bounds it must be built again.
#include <string>
#include <string_view>

#include "internal/contratos/grupo_nps.hpp"

namespace db {

// "<coluna> BETWEEN <first> AND <last>" over the scores of `g`: true for a score of the group,
// false for another score and NULL for a NULL one.
inline std::string NotaNoGrupo(contratos::GrupoNPS g, std::string_view coluna = "nota") {
  const contratos::FaixaNotas f = contratos::FaixaDoGrupo(g);
  return std::string(coluna) + " BETWEEN " + std::to_string(f.De) + " AND " + std::to_string(f.Ate);
}

}  // namespace db
