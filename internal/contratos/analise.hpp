#pragma once
// What the panel's analysis page and the answer export read.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/contratos/grupo_nps.hpp"
#include "internal/contratos/inquilino.hpp"

namespace contratos {

// Answers by score: N[0] counts answers finalised without a score, N[k] those with score k
// (1 to 10), Zero those with a 0 (a product on the 0-10 scale).
struct ContagemNotas {
  std::array<std::int64_t, kNotaMaxima + 1> N{};
  std::int64_t Zero = 0;

  std::int64_t Total() const;
  std::int64_t DoGrupo(GrupoNPS g) const;  // the answers with a score of group `g`
  std::int64_t Detratores() const;
  std::int64_t Neutros() const;
  std::int64_t Promotores() const;
  // The NPS of these answers (see CalcularNPS); 0 without answers.
  std::int64_t NPS() const;
};

// p = promotores / total × 100 and d = detratores / total × 100, both in double precision;
// the NPS is the largest integer not above p − d + 0.5 (halves go upward). 0 when total is 0.
std::int64_t CalcularNPS(std::int64_t detratores, std::int64_t promotores, std::int64_t total);

// The headline windows: the last 30 days and the 30 before them; the period (from the start
// of the month `meses` months ago) and the period of the same length just before it.
struct ResumoAnalise {
  ContagemNotas Ultimos30{};
  ContagemNotas Anteriores30{};
  ContagemNotas Periodo{};
  ContagemNotas PeriodoAnterior{};
  bool ZeroADez = false;  // the product is on the 0-10 scale: its distribution starts at 0
};

// One calendar month of the period: survey requests created in it, how many of those were
// answered, and the answers given in it by score.
struct MesAnalise {
  std::string Mes{};  // "YYYY-MM"
  std::int64_t Pedidos = 0;
  std::int64_t Respondidos = 0;
  ContagemNotas Notas{};
};

// A tenant with its answers over the period.
struct InquilinoRisco {
  std::string Codigo{};
  std::string Nome{};  // as written in its latest answer
  std::int64_t Detratores = 0;
  std::int64_t Neutros = 0;
  std::int64_t Promotores = 0;
  std::int64_t Respostas = 0;
  std::int64_t NPS = 0;
  std::optional<std::chrono::system_clock::time_point> Ultima{};
};

struct AnaliseDados {
  std::string Produto{};
  std::vector<std::string> Produtos{};
  std::int64_t Meses = 12;
  std::string Inquilino{};  // empty: every tenant
  ResumoAnalise Resumo{};
  std::vector<MesAnalise> PorMes{};  // every month of the period, oldest first
  std::vector<InquilinoRisco> Inquilinos{};
  std::string MsgErro{};
  // Scores given without "Enviar" in the period, outside the NPS.
  std::int64_t NotasSemEnvio = 0;
  // Product (as listed) -> the name as a host application sent it, where known.
  std::map<std::string, std::string> NomesProdutos{};
  // What the tenant filter suggests as one types.
  std::vector<InquilinoSugestao> SugestoesInquilinos{};
};

// One exported answer.
struct RespostaCSV {
  std::string ID{};
  std::optional<std::chrono::system_clock::time_point> RespondidoEm{};
  std::chrono::system_clock::time_point PedidoCriadoEm{};
  std::optional<std::int64_t> Nota{};
  std::string UsuarioNome{};
  std::optional<std::string> UsuarioCodigo{};
  std::string InquilinoNome{};
  std::string InquilinoCodigo{};
  std::optional<std::string> UsuarioEmail{};
  std::optional<std::string> UsuarioTelefone{};
  std::optional<std::string> Justificativa{};
  std::string Idioma{};  // the form's language; "pt-BR" for rows older than the column
};

// Which answers the export holds. Dates are calendar days in the service's zone
// (internal/contratos/zona.hpp), both inclusive.
struct FiltroCSV {
  bool SomenteNotasBaixas = false;
  std::optional<GrupoNPS> Grupo{};
  std::optional<std::string> Idioma{};  // one of kIdiomas, as the rows' coalesced language
  std::optional<std::string> Inquilino{};
  std::optional<std::string> Desde{};  // "YYYY-MM-DD"
  std::optional<std::string> Ate{};
  std::optional<std::string> Estado{};  // a follow-up state (acompanhamento.hpp)
};

}  // namespace contratos
