#pragma once
// The store of the panel's analysis and its answer export, whose windows the results API reads
// too (resultados_store.hpp). Without a tenant filter these read the rollup the product table's
// triggers keep (see resumo.hpp) when it counts days in the session's own time zone, and
// otherwise, or for one tenant, the product table through its indexes. Either way the results
// are the same: windows that do not begin or end on a day boundary are completed from the
// table. Calls, pins and threads: store_base.hpp.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/contratos/analise.hpp"
#include "internal/db/produto.hpp"
#include "internal/db/store_base.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"

namespace db {

class AnaliseStore : public StoreBase {
 public:
  using StoreBase::StoreBase;

  // The headline windows for a period that starts `meses` months before the current month.
  std::expected<contratos::ResumoAnalise, pg::Error> ResumoAnalise(
      const ctx::Context& c, const ProdutoTable& tabela, std::int64_t meses,
      const std::optional<std::string>& inquilino) const;
  // Survey requests of the period (by creation) that hold a score given without "Enviar":
  // outside every answer count and every NPS.
  std::expected<std::int64_t, pg::Error> NotasSemEnvio(
      const ctx::Context& c, const ProdutoTable& tabela, std::int64_t meses,
      const std::optional<std::string>& inquilino) const;
  // Every month of the period, oldest first, also those without requests or answers.
  std::expected<std::vector<contratos::MesAnalise>, pg::Error> MesesAnalise(
      const ctx::Context& c, const ProdutoTable& tabela, std::int64_t meses,
      const std::optional<std::string>& inquilino) const;
  // Tenants with at least `minimo` answers in the period, lowest NPS first (then more answers
  // first, then by code), at most `limite` of them.
  std::expected<std::vector<contratos::InquilinoRisco>, pg::Error> InquilinosEmRisco(
      const ctx::Context& c, const ProdutoTable& tabela, std::int64_t meses,
      const std::optional<std::string>& inquilino, std::int64_t limite,
      std::int64_t minimo = 3) const;
  // Whether the table's rollup counts days in this session's time zone.
  std::expected<bool, pg::Error> ResumoNaZonaDaSessao(const ctx::Context& c,
                                                      const ProdutoTable& tabela) const;
  // Reads every answer that `filtro` selects, newest first (then by id, descending), in
  // chunks of `lote` rows, each chunk one indexed query that continues after the last row of
  // the previous one. `contexto` gives the context of each chunk's query, so that a long
  // export is bounded per read rather than as a whole. `linha` gets each row and may stop the
  // export by returning false. Answers without respondido_em come last (none when a date
  // bound is set).
  std::expected<void, pg::Error> LerRespostasCSV(
      const std::function<ctx::Context()>& contexto, const ProdutoTable& tabela,
      const contratos::FiltroCSV& filtro, std::int64_t lote,
      const std::function<bool(const contratos::RespostaCSV&)>& linha) const;
};

}  // namespace db
