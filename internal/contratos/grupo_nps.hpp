#pragma once
// The NPS grouping of a score, written once: 0 to 6 is a detractor (a 0 exists only for a
// product on the 0-10 scale, config_produto.hpp), 7 and 8 a passive, 9 and
// 10 a promoter. A missing score, or a value outside the scale, is in no group: its answer
// counts among all answers (the NPS's denominator) and in none of the three, which is what the
// reports' SQL counts have always done. The stores' SQL conditions are built from these bounds
// (internal/db/grupo_nps_sql.hpp), so the labels and the counts beside them cannot disagree.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace contratos {

enum class GrupoNPS { kDetrator, kNeutro, kPromotor };
inline constexpr std::array<GrupoNPS, 3> kGruposNPS{GrupoNPS::kDetrator, GrupoNPS::kNeutro,
                                                    GrupoNPS::kPromotor};

inline constexpr std::int64_t kNotaMinima = 0;
inline constexpr std::int64_t kNotaMaxima = 10;
inline constexpr std::int64_t kUltimaNotaDetrator = 6;
inline constexpr std::int64_t kUltimaNotaNeutro = 8;

// The scores of a group, both bounds inclusive.
struct FaixaNotas {
  std::int64_t De = 0;
  std::int64_t Ate = 0;
};

constexpr FaixaNotas FaixaDoGrupo(GrupoNPS g) {
  switch (g) {
    case GrupoNPS::kDetrator:
      return {kNotaMinima, kUltimaNotaDetrator};
    case GrupoNPS::kNeutro:
      return {kUltimaNotaDetrator + 1, kUltimaNotaNeutro};
    case GrupoNPS::kPromotor:
      break;
  }
  return {kUltimaNotaNeutro + 1, kNotaMaxima};
}

constexpr std::optional<GrupoNPS> GrupoDaNota(std::optional<std::int64_t> nota) {
  if (!nota) return std::nullopt;
  for (GrupoNPS g : kGruposNPS) {
    const FaixaNotas f = FaixaDoGrupo(g);
    if (*nota >= f.De && *nota <= f.Ate) return g;
  }
  return std::nullopt;
}

// The group as answers carry it in text: the export's column, the results API, webhook events
// and chat messages.
constexpr std::string_view NomeGrupo(GrupoNPS g) {
  switch (g) {
    case GrupoNPS::kDetrator:
      return "detrator";
    case GrupoNPS::kNeutro:
      return "neutro";
    case GrupoNPS::kPromotor:
      break;
  }
  return "promotor";
}

// The scores of `g` as the panel writes them: "0 a 6", "7 e 8", or one score alone.
inline std::string FaixaEmTexto(GrupoNPS g) {
  const FaixaNotas f = FaixaDoGrupo(g);
  if (f.De == f.Ate) return std::to_string(f.De);
  return std::to_string(f.De) + (f.Ate == f.De + 1 ? " e " : " a ") + std::to_string(f.Ate);
}

// The name of the score's group; empty when it is in none.
constexpr std::string_view NomeGrupoDaNota(std::optional<std::int64_t> nota) {
  const auto g = GrupoDaNota(nota);
  return g ? NomeGrupo(*g) : std::string_view();
}

}  // namespace contratos
