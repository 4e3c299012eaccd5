#pragma once
// The results API's store: the analysis' windows (the API's numbers are the panel's own
// queries, so it reads them through AnaliseStore), the names products were sent under, and the
// answers by keyset paging: each page is one indexed read that continues after a position,
// however deep it lies, and rows inserted meanwhile never shift the others. Calls, pins and
// threads: store_base.hpp.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "internal/contratos/resultados.hpp"
#include "internal/db/analise_store.hpp"
#include "internal/db/produto.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"

namespace db {

class ResultadosStore : public AnaliseStore {
 public:
  using AnaliseStore::AnaliseStore;

  // One of the names the product was sent under (the first non-empty one found), "" when
  // there is none, or nullopt when the product has no table.
  std::expected<std::optional<std::string>, pg::Error> ProdutoNomeEnviado(
      const ctx::Context& c, const ProdutoTable& tabela) const;
  // Up to filtro.Limite rows after filtro.Depois, in the filter's order (see
  // contratos::FiltroRespostasAPI). Finalised answers without respondido_em come first, and
  // are left out when a date bounds the list.
  std::expected<std::vector<contratos::RespostaAPI>, pg::Error> ListarRespostasAPI(
      const ctx::Context& c, const ProdutoTable& tabela,
      const contratos::FiltroRespostasAPI& filtro) const;
};

}  // namespace db
