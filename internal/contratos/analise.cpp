/*
 * Turns counts of answers by score into group sums and the NPS. The groups' bounds come from
 * FaixaDoGrupo, while the divisor is Total(), so answers without a score pull the NPS towards 0.
 */
#include "internal/contratos/analise.hpp"

#include <algorithm>
#include <cmath>

#include "internal/contratos/grupo_nps.hpp"

namespace contratos {

std::int64_t CalcularNPS(std::int64_t detratores, std::int64_t promotores, std::int64_t total) {
  if (total <= 0) return 0;
  double p = static_cast<double>(promotores) / static_cast<double>(total) * 100;
  double d = static_cast<double>(detratores) / static_cast<double>(total) * 100;
  // With 2 promoters and 1 detractor in 8, 12.5 gives 13; swapped, -12.5 gives -12.
  return static_cast<std::int64_t>(std::floor(p - d + 0.5));
}

std::int64_t ContagemNotas::Total() const {
  std::int64_t t = 0;
  for (auto n : N) t += n;
  return t + Zero;
}

std::int64_t ContagemNotas::DoGrupo(GrupoNPS g) const {
  const FaixaNotas f = FaixaDoGrupo(g);
  // N[0] is no score; a 0 is counted apart.
  std::int64_t t = f.De <= 0 ? Zero : 0;
  // `f.Ate` must not pass kNotaMaxima, the last index of N.
  for (std::int64_t k = std::max<std::int64_t>(f.De, 1); k <= f.Ate; ++k) {
    t += N[static_cast<std::size_t>(k)];
  }
  return t;
}

std::int64_t ContagemNotas::Detratores() const { return DoGrupo(GrupoNPS::kDetrator); }
std::int64_t ContagemNotas::Neutros() const { return DoGrupo(GrupoNPS::kNeutro); }
std::int64_t ContagemNotas::Promotores() const { return DoGrupo(GrupoNPS::kPromotor); }

std::int64_t ContagemNotas::NPS() const { return CalcularNPS(Detratores(), Promotores(), Total()); }

}  // namespace contratos
