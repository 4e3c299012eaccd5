#pragma once
// What the results API reads: one answer (or open request) and the filter and position of a
// page of them.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "internal/contratos/pessoa.hpp"

namespace contratos {

struct RespostaAPI : Pessoa {
  std::string ID{};
  std::string ProdutoNome{};
  std::string Status{};  // "pedido" or "respondido"
  std::optional<std::int64_t> Nota{};
  std::optional<std::string> Justificativa{};
  std::chrono::system_clock::time_point PedidoCriadoEm{};
  std::optional<std::chrono::system_clock::time_point> RespondidoEm{};
  std::string EstadoAcompanhamento{"nova"};  // its follow-up's state (acompanhamento.hpp)
};

// Where a page continues: after the row with this instant (of the page's order column, absent
// for a finalised answer without respondido_em) and id.
struct PosicaoAPI {
  std::optional<std::chrono::system_clock::time_point> Instante{};
  std::string ID{};
};

enum class GrupoResposta { Todos, Detratores, Neutros, Promotores, SemNota };

// Finalised answers are ordered by respondido_em, open requests by pedido_criado_em, both
// oldest first and then by id; the dates bound that same column, as calendar days in the
// panel's zone, both inclusive.
struct FiltroRespostasAPI {
  bool Finalizadas = true;
  GrupoResposta Grupo = GrupoResposta::Todos;
  std::optional<std::string> Inquilino{};
  std::optional<std::string> Desde{};  // "YYYY-MM-DD"
  std::optional<std::string> Ate{};
  std::optional<std::string> Estado{};  // only answers whose follow-up is in this state
  std::int64_t Limite = 100;
  std::optional<PosicaoAPI> Depois{};
};

}  // namespace contratos
