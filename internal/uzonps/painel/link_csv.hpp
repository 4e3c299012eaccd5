#pragma once
// The links to the answer export from the panel's pages, carrying the filters of the page they
// are on, so that the file holds what the page showed.
#include <string>
#include <string_view>

#include "internal/contratos/analise.hpp"
#include "lib/tmpl/value.hpp"

namespace uzonps {

// /painel/respostas.csv of `produto` with `filtro`; `pontoEVirgula` asks for cells separated
// by ";" (sent encoded, "%3B", which every proxy passes as it is).
std::string LinkCSV(std::string_view produto, const contratos::FiltroCSV& filtro,
                    bool pontoEVirgula);

// Adds LinkCSV and LinkCSVPontoEVirgula to a page's record, for the "exportar_csv" partial.
void AddLinksCSV(tmpl::Record& pagina, std::string_view produto,
                 const contratos::FiltroCSV& filtro);

// The first day ("YYYY-MM-DD" in the panel's zone) of a period that starts `meses` months
// before the current month, as the analysis counts it.
std::string InicioDoPeriodo(std::int64_t meses);

}  // namespace uzonps
