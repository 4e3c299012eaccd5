#pragma once
// The reads behind the panel's analysis page and the answer export. Like the panel's other
// queries they take a product table name that TableNameValido accepted (ErrTabelaInvalida
// otherwise, without contacting the server) and bind every value as a parameter.
//
// Without a tenant filter they read the rollup the product table's triggers keep (see
// internal/db/resumo.hpp) when it counts days in the session's own time zone, and otherwise,
// or for one tenant, the product table through its indexes. Either way the results are the
// same: windows that do not begin or end on a day boundary are completed from the table.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/contratos/analise.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"
#include "lib/pg/pool.hpp"

namespace uzonps {

// The headline windows for a period that starts `meses` months before the current month.
std::expected<contratos::ResumoAnalise, pg::Error> ResumoAnalise(
    const ctx::Context& c, pg::Pool& pool, std::string_view tabela, std::int64_t meses,
    const std::optional<std::string>& inquilino);

// Every month of the period, oldest first, also those without requests or answers.
std::expected<std::vector<contratos::MesAnalise>, pg::Error> MesesAnalise(
    const ctx::Context& c, pg::Pool& pool, std::string_view tabela, std::int64_t meses,
    const std::optional<std::string>& inquilino);

// Tenants with at least `minimo` answers in the period, lowest NPS first (then more answers
// first, then by code), at most `limite` of them.
std::expected<std::vector<contratos::InquilinoRisco>, pg::Error> InquilinosEmRisco(
    const ctx::Context& c, pg::Pool& pool, std::string_view tabela, std::int64_t meses,
    const std::optional<std::string>& inquilino, std::int64_t limite, std::int64_t minimo = 3);

// Whether the table's rollup counts days in this session's time zone.
std::expected<bool, pg::Error> ResumoNaZonaDaSessao(const ctx::Context& c, pg::Pool& pool,
                                                    std::string_view tabela);

// Reads every answer that `filtro` selects, newest first (then by id, descending), in chunks
// of `lote` rows, each chunk one indexed query that continues after the last row of the
// previous one. `contexto` gives the context of each chunk's query, so that a long export is
// bounded per read rather than as a whole. `linha` gets each row and may stop the export by
// returning false. Answers without respondido_em come last (none when a date bound is set).
std::expected<void, pg::Error> LerRespostasCSV(
    const std::function<ctx::Context()>& contexto, pg::Pool& pool, std::string_view tabela,
    const contratos::FiltroCSV& filtro, std::int64_t lote,
    const std::function<bool(const contratos::RespostaCSV&)>& linha);

}  // namespace uzonps
