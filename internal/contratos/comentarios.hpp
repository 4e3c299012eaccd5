#pragma once
// What the panel's comment explorer reads: one page of comments that a search and filters
// select, and the themes of detractors' comments against promoters'.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/contratos/grupo_nps.hpp"
#include "internal/contratos/inquilino.hpp"

namespace contratos {

// The explorer's filter by group (grupo_nps.hpp): every comment, or those of one group.
enum class GrupoNota { kTodos, kDetratores, kNeutros, kPromotores };

constexpr std::optional<GrupoNPS> GrupoDoFiltro(GrupoNota g) {
  switch (g) {
    case GrupoNota::kDetratores:
      return GrupoNPS::kDetrator;
    case GrupoNota::kNeutros:
      return GrupoNPS::kNeutro;
    case GrupoNota::kPromotores:
      return GrupoNPS::kPromotor;
    case GrupoNota::kTodos:
      break;
  }
  return std::nullopt;
}

struct FiltroComentarios {
  // Words to look for, as a person types them: accents, letter case and word endings (plural
  // and singular) do not matter; "quoted words" must follow one another; -word excludes.
  std::optional<std::string> Busca{};
  GrupoNota Grupo = GrupoNota::kTodos;
  std::optional<std::string> Inquilino{};  // a tenant's code
  std::optional<std::string> Desde{};      // "YYYY-MM-DD", a day of the panel's zone, inclusive
  std::optional<std::string> Ate{};        // "YYYY-MM-DD", inclusive
  std::optional<std::string> Estado{};     // a follow-up state (acompanhamento.hpp)
  std::int64_t Pagina = 1;                 // counted from 1
  std::int64_t PorPagina = 50;
};

struct Comentario {
  std::string ID{};
  std::chrono::system_clock::time_point RespondidoEm{};
  std::optional<std::int64_t> Nota{};
  std::string InquilinoCodigo{};
  std::string InquilinoNome{};
  std::string UsuarioNome{};
  // The comment, in pieces: those at odd positions (1, 3, ...) matched the search.
  std::vector<std::string> Trechos{};
};

// How many comments a filter selects: exact up to a bound, beyond it only that there are more.
struct ContagemComentarios {
  std::int64_t Total = 0;  // the bound itself when MaisDe
  bool MaisDe = false;     // more than Total
};

// A page of the explorer and the count of all it selects.
struct ComentariosEncontrados {
  std::vector<Comentario> Comentarios{};
  ContagemComentarios Contagem{};
};

// A word (its stem) or two words in a row, with how many detractors' and promoters'
// comments hold it. `Termo` is written as in the newest comment that holds it.
struct Tema {
  std::string Termo{};
  bool Frase = false;  // two words
  std::int64_t Detratores = 0;
  std::int64_t Promotores = 0;
};

struct TemasComentarios {
  std::int64_t ComentariosDetratores = 0;  // comments read of each group
  std::int64_t ComentariosPromotores = 0;
  std::vector<Tema> Detratores{};  // the most frequent among detractors, most frequent first
  std::vector<Tema> Promotores{};  // the same among promoters
};

// The explorer page of one product.
struct ComentariosDados {
  std::string Produto{};
  std::vector<std::string> Produtos{};
  FiltroComentarios Filtro{};
  std::vector<Comentario> Comentarios{};
  std::optional<ContagemComentarios> Contagem{};
  TemasComentarios Temas{};
  std::string MsgErro{};
  // Product (as listed) -> the name as a host application sent it, where known.
  std::map<std::string, std::string> NomesProdutos{};
  // What the tenant filter suggests as one types.
  std::vector<InquilinoSugestao> SugestoesInquilinos{};
};

}  // namespace contratos
