#pragma once
// The audit trail's filters as the panel page and the API route read them from the query:
// acao, quem, desde, ate (YYYY-MM-DD in the panel's zone, both included), pagina, and for the
// API limite (1 to 500).
#include <expected>
#include <string>
#include <string_view>

#include "internal/contratos/auditoria.hpp"

namespace uzonps {

struct FiltroInvalido {
  std::string codigo;    // the API's error code, e.g. "data_invalida"
  std::string mensagem;  // for people, as the page shows it
};

std::expected<contratos::FiltroAuditoria, FiltroInvalido> FiltroDaQuery(std::string_view rawQuery);

}  // namespace uzonps
