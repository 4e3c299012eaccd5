/*
 * Draws the two analysis charts by appending SVG fragments to one string, with no state outside
 * the call. Abrir writes the opening tag, title and description, and its caller must close the
 * element. Later elements paint over earlier ones, so the order of appends is the stacking order:
 * in the trend, the grid, then bars, line and points. The month texts, titles and descriptions
 * pass through HtmlEscape.
 */
#include "internal/uzonps/painel/grafico_svg.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "internal/contratos/grupo_nps.hpp"
#include "internal/uzonps/painel/painel_page.hpp"
#include "lib/http/html_escape.hpp"

namespace uzonps {

namespace {

constexpr std::string_view kCorDetrator = "#c0392b";
constexpr std::string_view kCorNeutro = "#b7950b";
constexpr std::string_view kCorPromotor = "#1e8449";
constexpr std::string_view kCorTexto = "#444";

std::string_view CorDoGrupo(contratos::GrupoNPS g) {
  switch (g) {
    case contratos::GrupoNPS::kDetrator:
      return kCorDetrator;
    case contratos::GrupoNPS::kNeutro:
      return kCorNeutro;
    case contratos::GrupoNPS::kPromotor:
      break;
  }
  return kCorPromotor;
}

// A score for which GrupoDaNota gives no group takes the plain text colour.
std::string_view CorDaNota(int nota) {
  const auto g = contratos::GrupoDaNota(nota);
  return g ? CorDoGrupo(*g) : kCorTexto;
}

// Derives the ids of title and description from id, which keeps two pictures on one page apart; id
// is written unescaped, so it must stay a plain literal. The picture grows to at most 1.5 pixels
// per viewBox unit: 640 wide gives 960px.
void Abrir(std::string& out, std::string_view id, double largura, double altura,
           std::string_view titulo, std::string_view descricao) {
  out += fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 {0} {1}\" role=\"img\" "
      "aria-labelledby=\"{2}-t {2}-d\" "
      "style=\"width:100%;max-width:{5}px;height:auto;display:block\">\n"
      "<title id=\"{2}-t\">{3}</title>\n<desc id=\"{2}-d\">{4}</desc>\n",
      largura, altura, id, http::HtmlEscape(titulo), http::HtmlEscape(descricao), largura * 1.5);
}

// "2025-03" as "mar/25".
std::string Rotulo(const std::string& mes) {
  // When NomeDoMes gives the month back unchanged, that text is the label. Otherwise the name must
  // end in a four-digit year, which loses its first two digits: "mar/2025" becomes "mar/" + "25".
  const std::string completo = NomeDoMes(mes);
  if (completo == mes) return mes;
  return completo.substr(0, completo.size() - 4) + completo.substr(completo.size() - 2);
}

}  // namespace

std::string GraficoTendencia(const std::vector<contratos::MesAnalise>& meses) {
  using G = GeometriaTendencia;
  // The plot's bottom edge, 12 + 200 = 212, stands both for NPS -100 and for zero answers.
  const double base = G::kTopo + G::kAltura;
  const double plotLargura = G::kLargura - G::kEsquerda - G::kDireita;
  std::string descricao =
      "NPS de cada mês numa escala fixa de -100 a 100 (à esquerda), sobre barras "
      "empilhadas de detratores, neutros e promotores com o número de respostas (escala à "
      "direita).";
  int comRespostas = 0;
  for (const auto& m : meses) comRespostas += m.Notas.Total() > 0;
  if (comRespostas < static_cast<int>(meses.size())) {
    descricao += " Meses sem respostas ficam em branco.";
  }
  std::string out;
  Abrir(out, "tendencia", G::kLargura, base + G::kRodape, "NPS mês a mês", descricao);

  // The axis: grid lines and labels at -100, -50, 0, 50, 100; the zero line stands out.
  for (int v = -100; v <= 100; v += 50) {
    const double y = G::Y(v);
    out += fmt::format(
        "<line class=\"{}\" x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" "
        "stroke=\"{}\" stroke-width=\"{}\"/>\n"
        "<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"13\" text-anchor=\"end\" "
        "fill=\"{}\">{}</text>\n",
        v == 0 ? "zero" : "grade", G::kEsquerda, y, G::kLargura - G::kDireita, y,
        v == 0 ? "#555" : "#e5e5e5", v == 0 ? 1.5 : 1, G::kEsquerda - 6, y + 4, kCorTexto, v);
  }
  // Without months just the axis is drawn, and the division by their number below is avoided.
  if (meses.empty()) return out + "</svg>\n";

  // Each month owns an equal slot and is drawn at its centre: 12 months give slots of 548 / 12 =
  // 45.7 and a first centre at 66.8. The minimum of 2 units keeps bars visible over very long
  // periods.
  const double passo = plotLargura / static_cast<double>(meses.size());
  const double larguraBarra = std::max(2.0, passo * 0.6);
  std::int64_t maior = 0;
  for (const auto& m : meses) maior = std::max(maior, m.Notas.Total());
  // The bars' own scale, answers per month, on the right: 0 at the bottom, the largest month
  // at the top.
  if (maior > 0) {
    for (std::int64_t v : {std::int64_t{0}, maior / 2, maior}) {
      if (v == maior / 2 && (v == 0 || v == maior)) continue;
      out += fmt::format(
          "<text class=\"contagem\" x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"13\" "
          "text-anchor=\"start\" fill=\"{}\">{}</text>\n",
          G::kLargura - G::kDireita + 6,
          base - static_cast<double>(v) / static_cast<double>(maior) * G::kAltura + 4, kCorTexto,
          v);
    }
  }
  // Every k-th month is labelled so that the labels never overlap.
  const std::size_t cada = std::max<std::size_t>(1, (meses.size() + 11) / 12);

  std::string linha;
  // True while the previous month had answers, so the next point is joined with L; after a gap the
  // path restarts with M. A month between two gaps shows just its point.
  bool emTraco = false;
  std::string pontos;
  for (std::size_t i = 0; i < meses.size(); ++i) {
    const auto& m = meses[i];
    const double centro = G::kEsquerda + passo * (static_cast<double>(i) + 0.5);
    if (i % cada == 0) {
      out += fmt::format(
          "<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"13\" text-anchor=\"middle\" "
          "fill=\"{}\">{}</text>\n",
          centro, base + 16, kCorTexto, http::HtmlEscape(Rotulo(m.Mes)));
    }
    const std::int64_t total = m.Notas.Total();
    // The month's label is already written. Leaving here also guards the division below: a total
    // above 0 means that maior is above 0.
    if (total == 0) {
      emTraco = false;
      continue;
    }
    // Stacked from the bottom: detractors, passives, promoters (answers without a score
    // count in the total only).
    double topo = base;
    for (const contratos::GrupoNPS g : contratos::kGruposNPS) {
      const std::int64_t n = m.Notas.DoGrupo(g);
      if (n == 0) continue;
      // With 3 answers in this group and 12 in the busiest month, h is 3 / 12 * 200 = 50; topo
      // rises by that much and the next group starts there.
      const double h = static_cast<double>(n) / static_cast<double>(maior) * G::kAltura;
      topo -= h;
      out += fmt::format(
          "<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\" fill=\"{}\" "
          "fill-opacity=\"0.35\"/>\n",
          centro - larguraBarra / 2, topo, larguraBarra, h, CorDoGrupo(g));
    }
    const double y = G::Y(static_cast<double>(m.Notas.NPS()));
    linha +=
        fmt::format("{}{:.1f} {:.1f}", emTraco ? " L" : (linha.empty() ? "M" : " M"), centro, y);
    emTraco = true;
    pontos += fmt::format(
        "<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"4\" fill=\"#111\"><title>{}: NPS {}, {} "
        "respostas</title></circle>\n",
        centro, y, http::HtmlEscape(m.Mes), m.Notas.NPS(), total);
  }
  if (!linha.empty()) {
    out += fmt::format(
        "<path d=\"{}\" fill=\"none\" stroke=\"#111\" stroke-width=\"2\" "
        "stroke-linejoin=\"round\"/>\n",
        linha);
  }
  out += pontos;
  return out + "</svg>\n";
}

std::string GraficoDistribuicao(const contratos::ContagemNotas& notas, bool zero) {
  constexpr double topo = 18, altura = 140, esquerda = 10, passo = 40;
  // Without zero, score 0 appears nowhere and 10 slots of 40 plus margins give 420 units; with it,
  // 11 slots give 460.
  const int primeira = zero ? 0 : 1;
  const double largura = 2 * esquerda + passo * (11 - primeira);
  std::string out;
  using contratos::FaixaEmTexto, contratos::GrupoNPS;
  Abrir(out, "distribuicao", largura, topo + altura + 24, "Distribuição das notas",
        fmt::format("Quantidade de respostas por nota de {} a 10: detratores de {}, neutros {}, "
                    "promotores {}.",
                    primeira, FaixaEmTexto(GrupoNPS::kDetrator), FaixaEmTexto(GrupoNPS::kNeutro),
                    FaixaEmTexto(GrupoNPS::kPromotor)));
  // Score 0 has its own field; the others index N by the score itself.
  auto contagem = [&](int k) { return k == 0 ? notas.Zero : notas.N[k]; };
  std::int64_t maior = 0;
  for (int k = primeira; k <= 10; ++k) maior = std::max(maior, contagem(k));
  for (int k = primeira; k <= 10; ++k) {
    const double x = esquerda + passo * (k - primeira);
    // With no answers the bars are flat instead of dividing by zero. The tallest is 140 high and
    // its count sits at y = 14, inside the 18 units kept above.
    const double h =
        maior == 0 ? 0 : static_cast<double>(contagem(k)) / static_cast<double>(maior) * altura;
    out += fmt::format(
        "<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"30\" height=\"{:.1f}\" fill=\"{}\"/>\n"
        "<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"13\" text-anchor=\"middle\" "
        "fill=\"{}\">{}</text>\n"
        "<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"12\" text-anchor=\"middle\" "
        "fill=\"{}\">{}</text>\n",
        x, topo + altura - h, h, CorDaNota(k), x + 15, topo + altura - h - 4, kCorTexto,
        contagem(k), x + 15, topo + altura + 16, kCorTexto, k);
  }
  return out + "</svg>\n";
}

}  // namespace uzonps
