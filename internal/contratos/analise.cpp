/*
 * Turns counts of answers by score into group totals and the NPS, computed afresh on each call.
 */
#include "internal/contratos/analise.hpp"

#include <cmath>

namespace contratos {

std::int64_t CalcularNPS(std::int64_t detratores, std::int64_t promotores, std::int64_t total) {
  if (total <= 0) return 0;
  double p = static_cast<double>(promotores) / static_cast<double>(total) * 100;
  double d = static_cast<double>(detratores) / static_cast<double>(total) * 100;
  // The cast alone would truncate towards zero: 1 detractor in 3 gives -33.33 + 0.5 = -32.83,
  // which floor takes to -33, not -32.
  return static_cast<std::int64_t>(std::floor(p - d + 0.5));
}

// N[0] counts here but in no group, so one 10 and one answer without a score give an NPS of 50.
std::int64_t ContagemNotas::Total() const {
  std::int64_t t = 0;
  for (auto n : N) t += n;
  return t;
}

std::int64_t ContagemNotas::Detratores() const { return N[1] + N[2] + N[3] + N[4] + N[5] + N[6]; }
std::int64_t ContagemNotas::Neutros() const { return N[7] + N[8]; }
std::int64_t ContagemNotas::Promotores() const { return N[9] + N[10]; }

std::int64_t ContagemNotas::NPS() const { return CalcularNPS(Detratores(), Promotores(), Total()); }

}  // namespace contratos
