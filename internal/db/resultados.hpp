#pragma once
// The reads of the results API that the panel has no query for: the product name as sent and
// a page of answers continuing after a position (keyset paging: each page is one indexed read,
// however deep it lies, and rows inserted meanwhile never shift the others). Table names must
// be ones TableNameValido accepts (ErrNomeTabelaInvalido otherwise, without contacting the
// server); every value is a bound parameter.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "internal/contratos/resultados.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"
#include "lib/pg/pool.hpp"

namespace db {

// One of the names the product was sent under (the first non-empty one found), or "" when
// there is none.
std::expected<std::string, pg::Error> ProdutoNomeEnviado(const ctx::Context& ctx, pg::Pool& pool,
                                                         std::string_view tabela);

// Up to filtro.Limite rows after filtro.Depois, in the filter's order (see
// contratos::FiltroRespostasAPI). Finalised answers without respondido_em come first, and are
// left out when a date bounds the list.
std::expected<std::vector<contratos::RespostaAPI>, pg::Error> ListarRespostasAPI(
    const ctx::Context& ctx, pg::Pool& pool, std::string_view tabela,
    const contratos::FiltroRespostasAPI& filtro);

}  // namespace db
