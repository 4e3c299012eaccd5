#pragma once
// The comment explorer's reads over a product table that TableNameValido accepted (a plain
// "tabela invalida" error otherwise, without contacting the server): valid answers with a
// comment, searched through PostgreSQL's full-text search (see kConfiguracaoBusca in
// resumo.hpp), newest first. Days are those of the session's zone, the panel's.
#include <expected>
#include <string_view>
#include <vector>

#include "internal/contratos/comentarios.hpp"
#include "lib/ctx/context.hpp"
#include "lib/errors/error.hpp"
#include "lib/pg/error.hpp"
#include "lib/pg/pool.hpp"

namespace db {

inline const errors::Error ErrTabelaComentarios = errors::Error::Sentinel("tabela invalida");

// The page `filtro.Pagina` (from 1) of `filtro.PorPagina` comments (1 to 200, else 50) that
// the filter selects, newest first (then by id). With a search, only comments that match it,
// cut into pieces around the matched words.
std::expected<std::vector<contratos::Comentario>, pg::Error> BuscarComentarios(
    const ctx::Context& c, pg::Pool& pool, std::string_view tabela,
    const contratos::FiltroComentarios& filtro);

// The `limite` most frequent words and two-word phrases in detractors' comments, and the
// same in promoters', among the newest `amostra` comments of either group that the filter's
// tenant and days select (its search, group and page are not used). Words are counted by
// stem, so plural and singular and accents count as one; stop words are left out and break a
// phrase. Each is written as in the newest comment holding it.
std::expected<contratos::TemasComentarios, pg::Error> TemasComentarios(
    const ctx::Context& c, pg::Pool& pool, std::string_view tabela,
    const contratos::FiltroComentarios& filtro, std::int64_t amostra, std::int64_t limite);

}  // namespace db
