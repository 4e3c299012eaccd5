#pragma once
// What the panel shows of one tenant across every product: the tenants' list and search, the
// suggestions of every tenant filter, and the page of one tenant.
//
// At risk, written once: a tenant whose NPS over the at-risk window (the current month and
// the kMesesRisco − 1 months before it, every product together) is below 0, on at least
// kMinimoRisco answers. The window is the analysis' own period of kMesesRisco − 1 months.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/contratos/painel.hpp"

namespace contratos {

inline constexpr std::int64_t kMesesRisco = 3;
inline constexpr std::int64_t kMinimoRisco = 3;

// A tenant as the suggestions list it: its code and its newest name.
struct InquilinoSugestao {
  std::string Codigo{};
  std::string Nome{};
};

// A tenant's answers over the at-risk window, every product together.
struct InquilinoResumo {
  std::string Codigo{};
  std::string Nome{};
  std::int64_t Detratores = 0;
  std::int64_t Neutros = 0;
  std::int64_t Promotores = 0;
  std::int64_t Respostas = 0;
  std::int64_t NPS = 0;  // 0 without answers

  bool EmRisco() const { return Respostas >= kMinimoRisco && NPS < 0; }
};

// One product's months of a tenant.
struct ProdutoInquilino {
  std::string Produto{};
  std::vector<NPSMensal> Meses{};  // oldest first, months with answers only
};

// One answer of a tenant, with the product it was given to.
struct RespostaInquilino : RespostaPainel {
  std::string Produto{};
};

// One followed-up answer of a tenant (acompanhamento.hpp): where it stands and its last change.
struct AcompanhamentoInquilino {
  std::string Produto{};
  std::string ID{};  // the answer's
  std::optional<std::int64_t> Nota{};
  std::string Estado{};
  std::optional<std::string> Responsavel{};
  std::chrono::system_clock::time_point AtualizadoEm{};
  std::string AtualizadoPor{};
};

// The newest of a tenant's follow-ups, and how many it has in all.
struct AcompanhamentosInquilino {
  std::vector<AcompanhamentoInquilino> Lista{};
  std::int64_t Total = 0;
};

}  // namespace contratos
