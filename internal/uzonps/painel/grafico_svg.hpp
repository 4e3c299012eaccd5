#pragma once
// The analysis page's pictures as inline SVG, drawn on the server so that they show without
// any script. Each has a <title> and a <desc> (named by aria-labelledby) and scales with its
// container through its viewBox; the page also lists the same numbers in a table.
#include <string>
#include <vector>

#include "internal/contratos/analise.hpp"

namespace uzonps {

// Geometry of the trend picture, in viewBox units: the plot spans x from kEsquerda to
// kLargura - kDireita and y from kTopo (NPS 100) to kTopo + kAltura (NPS -100).
struct GeometriaTendencia {
  static constexpr double kLargura = 640, kEsquerda = 44, kDireita = 48;
  static constexpr double kTopo = 12, kAltura = 200, kRodape = 34;
  // The y of an NPS value on the fixed -100..100 axis.
  static double Y(double nps) { return kTopo + (100 - nps) / 200 * kAltura; }
};

// The monthly NPS as a line over stacked bars of detractors, passives and promoters (scaled
// to the busiest month). A month without answers has no bar and no point, and the line
// breaks there instead of falling to zero.
std::string GraficoTendencia(const std::vector<contratos::MesAnalise>& meses);

// One bar per score 1 to 10, coloured by group (detractor, passive, promoter).
std::string GraficoDistribuicao(const contratos::ContagemNotas& notas, bool zero = false);

}  // namespace uzonps
