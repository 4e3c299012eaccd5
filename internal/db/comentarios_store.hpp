#pragma once
// The store of the panel's comment explorer and themes: valid answers with a comment,
// searched through PostgreSQL's full-text search (see kConfiguracaoBusca in resumo.hpp),
// newest first. Days are those of the session's zone, the panel's. Calls, pins and threads:
// store_base.hpp.
#include <cstdint>
#include <expected>
#include <vector>

#include "internal/contratos/comentarios.hpp"
#include "internal/db/produto.hpp"
#include "internal/db/store_base.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"

namespace db {

class ComentariosStore : public StoreBase {
 public:
  using StoreBase::StoreBase;

  // The page `filtro.Pagina` (from 1) of `filtro.PorPagina` comments (1 to 200, else 50) that
  // the filter selects, newest first (then by id), with how many it selects in all: exact up
  // to `limite`, else `limite` and MaisDe. With a search, only comments that match it, cut
  // into pieces around the matched words.
  std::expected<contratos::ComentariosEncontrados, pg::Error> BuscarComentarios(
      const ctx::Context& c, const ProdutoTable& tabela, const contratos::FiltroComentarios& filtro,
      std::int64_t limite) const;
  // The `limite` most frequent words and two-word phrases in detractors' comments, and the
  // same in promoters', among the newest `amostra` comments of either group that the
  // filter's tenant and days select (its search, group and page are not used). Words are
  // counted by stem, and forms the stemmer misses through the search's dictionary, so plural
  // and singular and accents count as one; stop words, filler and courtesy words are left out
  // and break a phrase, and words that say nothing alone ("sistema", "nota") count only in a
  // phrase. A word within two of a negation ("nunca tive problema", "sem problemas") is not
  // counted. Each is written as in the newest comment holding it.
  std::expected<contratos::TemasComentarios, pg::Error> TemasComentarios(
      const ctx::Context& c, const ProdutoTable& tabela, const contratos::FiltroComentarios& filtro,
      std::int64_t amostra, std::int64_t limite) const;
};

}  // namespace db
