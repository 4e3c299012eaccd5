#pragma once
// What the panel shows: the monthly report, the answer list and its paging.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/contratos/pessoa.hpp"

namespace contratos {

// One month of the NPS report.
struct NPSMensal {
  std::string Mes{};  // "YYYY-MM"
  std::int64_t Detratores = 0;
  std::int64_t Neutros = 0;
  std::int64_t Promotores = 0;
  std::int64_t Total = 0;
  std::int64_t NPS = 0;  // 0 when Total is 0
};

// One answered survey in the panel's list.
struct RespostaPainel : Pessoa {
  std::string ID{};
  std::optional<std::chrono::system_clock::time_point> RespondidoEm{};
  std::chrono::system_clock::time_point PedidoCriadoEm{};
  std::optional<std::int64_t> Nota{};
  std::optional<std::string> Justificativa{};
  std::string Idioma{};        // the form's language; "pt-BR" for rows older than the column
  std::string Estado{"nova"};  // its follow-up's state (acompanhamento.hpp)
};

struct PainelDados {
  std::string Produto{};
  std::vector<std::string> Produtos{};
  std::vector<NPSMensal> Meses{};
  std::vector<RespostaPainel> Respostas{};
  std::int64_t Pagina = 0;  // 1 or more; 0 only on the page reporting a failed product list
  bool SomenteBaixas = false;
  std::string MsgErro{};
  std::string Idioma{};           // the answers' language the list is limited to; empty for all
  std::string Estado{};           // the follow-up state the list is limited to; empty for all
  bool SomenteAtrasadas = false;  // only the late detractors below
  // Detractors' answers of DiasSemAcompanhamento days ago or more that nobody followed up,
  // counted up to kMaxAtrasadas + 1.
  std::int64_t Atrasadas = 0;
  std::int64_t DiasSemAcompanhamento = 0;
  // Product (as listed) -> the name as a host application sent it, where known.
  std::map<std::string, std::string> NomesProdutos{};
};

inline constexpr std::int64_t kMaxAtrasadas = 1000;

struct ListarRespostasFiltro {
  bool SomenteNotasBaixas = false;  // only scores 1 to 6
  std::int64_t Pagina = 0;          // counted from 1
  std::int64_t PorPagina = 0;
  std::optional<std::string> Idioma{};  // only answers given in this language
  std::optional<std::string> Estado{};  // only answers whose follow-up is in this state
  // Only detractors' answers of this many days ago or more that nobody followed up.
  std::optional<std::int64_t> AtrasadasDias{};

  // In place: a Pagina of 0 or less becomes 1; a PorPagina of 0 or less, or above 200,
  // becomes 50.
  void Normalizar();
};

}  // namespace contratos
