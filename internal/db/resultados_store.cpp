/*
 * Builds and runs two reads of one product's table: a name it was sent under, and one page of its
 * answers ordered by a time column and then by id. The page's SQL is put together from fragments
 * the filter chooses, while the same nine parameters are bound whatever the choice, so the
 * numbering in the fragments and the order of the argument list must change together. The time and
 * id of a page's last row, given back as filtro.Depois, are where the next page starts.
 */
#include "internal/db/resultados_store.hpp"

#include <fmt/format.h>

#include "internal/contratos/zona.hpp"
#include "internal/db/acompanhamento_sql.hpp"
#include "internal/db/grupo_nps_sql.hpp"
#include "lib/pg/pool.hpp"

namespace db {

namespace {

std::string CondicaoGrupo(contratos::GrupoResposta g) {
  switch (g) {
    case contratos::GrupoResposta::Detratores:
      return " AND " + NotaNoGrupo(contratos::GrupoNPS::kDetrator);
    case contratos::GrupoResposta::Neutros:
      return " AND " + NotaNoGrupo(contratos::GrupoNPS::kNeutro);
    case contratos::GrupoResposta::Promotores:
      return " AND " + NotaNoGrupo(contratos::GrupoNPS::kPromotor);
    case contratos::GrupoResposta::SemNota:
      return " AND nota IS NULL";
    case contratos::GrupoResposta::Todos:
      break;
  }
  return "";
}

// Null stays null: it marks a position among the rows that have no time, which ListarRespostasAPI
// continues differently.
std::optional<std::int64_t> Micros(const std::optional<pg::Timestamp>& t) {
  if (!t) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::microseconds>(t->time_since_epoch()).count();
}

}  // namespace

std::expected<std::optional<std::string>, pg::Error> ResultadosStore::ProdutoNomeEnviado(
    const ctx::Context& c, const ProdutoTable& tabela) const {
  std::string nome;
  auto r = Leitor(tabela)
               .QueryRow(c, fmt::format("SELECT produto_nome FROM {} WHERE produto_nome <> ''"
                                        " LIMIT 1",
                                        tabela.Name()))
               .Scan(nome);
  // An empty string says that the table exists but gives no name; nullopt is kept for a table that
  // does not exist (42P01, undefined_table).
  if (!r && r.error().Is(pg::ErrNoRows)) return std::string();
  // A listed name that is no product table, or a table from before produto_nome was stored.
  if (!r && r.error().SQLState() == "42P01") return std::nullopt;
  if (!r && r.error().SQLState() == "42703") return std::string();
  if (!r) return std::unexpected(r.error());
  return nome;
}

std::expected<std::vector<contratos::RespostaAPI>, pg::Error> ResultadosStore::ListarRespostasAPI(
    const ctx::Context& c, const ProdutoTable& tabela,
    const contratos::FiltroRespostasAPI& filtro) const {
  // The order matches the answer index read backwards (respondido_em DESC NULLS LAST, id DESC).
  const std::string_view coluna = filtro.Finalizadas ? "respondido_em" : "pedido_criado_em";
  std::string depois;
  if (filtro.Depois && filtro.Depois->Instante) {
    // A row comparison: a later time, or the same time and a greater id. After (10:00, id 5) comes
    // (10:00, id 6) but not (10:00, id 4). Rows without a time compare as null and drop out, which
    // is right because they came before.
    depois = fmt::format(
        " AND ({}, id) > ('epoch'::timestamptz + $5::int8 * interval '1 microsecond', $6::uuid)",
        coluna);
  } else if (filtro.Depois) {
    // The position is still among the rows without a time: the rest of those follow by id, then
    // the rows that have one.
    depois = fmt::format(
        " AND $5::int8 IS NULL AND (({0} IS NULL AND id > $6::uuid) OR {0} IS NOT NULL)", coluna);
  } else {
    // These tests are true on a first page. They are there to give $5 and $6 a type, since
    // PostgreSQL rejects a statement when it cannot infer a parameter's type.
    depois = " AND $5::int8 IS NULL AND $6::uuid IS NULL";
  }
  // Both dates are inclusive days in zone $7: an Ate of 31 March keeps rows before midnight at the
  // start of 1 April. The dates are converted rather than the column, which leaves the column bare
  // for an index.
  const std::string sql = fmt::format(
      "SELECT id, produto_nome, inquilino_codigo, inquilino_nome, usuario_codigo, usuario_nome,"
      " usuario_email, usuario_telefone, status, nota, justificativa, pedido_criado_em,"
      " respondido_em, {5} FROM {0} WHERE status = {1} AND valida = true{2}"
      " AND {6}"
      " AND ($1::text IS NULL OR inquilino_codigo = $1)"
      " AND ($2::date IS NULL OR {3} >= $2::date::timestamp AT TIME ZONE $7::text)"
      " AND ($3::date IS NULL OR {3} < ($3::date + 1)::timestamp AT TIME ZONE $7::text)"
      "{4} ORDER BY {3} ASC NULLS FIRST, id ASC LIMIT $4",
      tabela.Name(), filtro.Finalizadas ? "'respondido'" : "'pedido'", CondicaoGrupo(filtro.Grupo),
      coluna, depois, EstadoDaResposta("$8::text", "id"), NoEstado("$8::text", "id", "$9::text"));
  std::optional<std::string> depoisID;
  std::optional<std::int64_t> depoisInstante;
  if (filtro.Depois) {
    depoisID = filtro.Depois->ID;
    depoisInstante = Micros(filtro.Depois->Instante);
  }
  auto rows = Leitor(tabela).Query(
      c, sql,
      {filtro.Inquilino, filtro.Desde, filtro.Ate, filtro.Limite, depoisInstante, depoisID,
       contratos::NomeZona(), tabela.Name(), filtro.Estado});
  if (!rows) return std::unexpected(rows.error());
  std::vector<contratos::RespostaAPI> out;
  while (rows->Next()) {
    contratos::RespostaAPI& r = out.emplace_back();
    // Matched to the SELECT list by position, with the follow-up state last: a column added there
    // must be added here in the same place.
    auto ok = rows->Scan(r.ID, r.ProdutoNome, r.InquilinoCodigo, r.InquilinoNome, r.UsuarioCodigo,
                         r.UsuarioNome, r.UsuarioEmail, r.UsuarioTelefone, r.Status, r.Nota,
                         r.Justificativa, r.PedidoCriadoEm, r.RespondidoEm, r.EstadoAcompanhamento);
    if (!ok) return std::unexpected(ok.error());
  }
  // The loop also ends when reading fails midway; without this check a page cut short would pass
  // for a complete one.
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  return out;
}

}  // namespace db
