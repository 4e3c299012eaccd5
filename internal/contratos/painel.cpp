/*
 * Replaces out-of-range paging values with defaults: 200 per page is kept, 201 becomes 50.
 */
#include "internal/contratos/painel.hpp"

namespace contratos {

void ListarRespostasFiltro::Normalizar() {
  if (Pagina <= 0) Pagina = 1;
  if (PorPagina <= 0 || PorPagina > 200) PorPagina = 50;
}

}  // namespace contratos
