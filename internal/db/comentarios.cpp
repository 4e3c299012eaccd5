/*
 * Reads the comments of one product table: pages of them with the searched words set apart, and
 * the most frequent terms of detractors and promoters. Both reads check the table name first,
 * because it goes into the SQL as text, and share the tenant and day conditions in $1 to $3. The
 * search lets PostgreSQL mark the matches with two private characters, which Trechos then uses to
 * cut the text. The term count is done in a single query; the code afterwards only lowers the
 * case, splits the terms into two lists and sorts the second.
 */
#include "internal/db/comentarios.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "internal/db/resumo.hpp"
#include "internal/db/schema.hpp"
#include "lib/unicode/case.hpp"

namespace db {

namespace {

// Marks around the matched words in ts_headline's output: characters of the private use
// area, which a comment practically never holds (one that does is only cut at the wrong
// place, never shown unescaped).
constexpr std::string_view kInicioMarca = "\xEE\x80\x80";  // U+E000
constexpr std::string_view kFimMarca = "\xEE\x80\x81";     // U+E001

// Score bounds of a group, both inclusive. Either both are set or neither is, and the query relies
// on this: it tests only the lower one for NULL.
std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> Notas(contratos::GrupoNota g) {
  switch (g) {
    case contratos::GrupoNota::kDetratores:
      return {1, 6};
    case contratos::GrupoNota::kNeutros:
      return {7, 8};
    case contratos::GrupoNota::kPromotores:
      return {9, 10};
    case contratos::GrupoNota::kTodos:
      break;
  }
  return {std::nullopt, std::nullopt};
}

// The conditions on tenant ($1) and days ($2, $3) shared by both reads.
constexpr std::string_view kFiltros =
    " AND ($1::text IS NULL OR inquilino_codigo = $1)"
    " AND respondido_em IS NOT NULL"
    " AND ($2::date IS NULL OR respondido_em >= $2::date::timestamptz)"
    " AND ($3::date IS NULL OR respondido_em < ($3::date + 1)::timestamptz)";

// Cuts at the marks, looking for a start and an end by turns, so the pieces at odd positions are
// the matched words. With [ and ] for the marks, "a [b] c" gives "a ", "b", " c", and "[b] c"
// gives an empty first piece, which keeps the positions right. Text without marks gives a single
// piece.
std::vector<std::string> Trechos(std::string_view s) {
  std::vector<std::string> out(1);
  bool marcado = false;
  while (!s.empty()) {
    const std::string_view marca = marcado ? kFimMarca : kInicioMarca;
    const std::size_t at = s.find(marca);
    out.back().append(s.substr(0, at));
    if (at == std::string_view::npos) break;
    s.remove_prefix(at + marca.size());
    marcado = !marcado;
    out.emplace_back();
  }
  return out;
}

}  // namespace

std::expected<std::vector<contratos::Comentario>, pg::Error> BuscarComentarios(
    const ctx::Context& c, pg::Pool& pool, std::string_view tabela,
    const contratos::FiltroComentarios& filtro) {
  // A table name cannot be a query parameter, so it is checked before being formatted into the
  // SQL.
  if (!TableNameValido(tabela)) return std::unexpected(ErrTabelaComentarios);
  const std::int64_t porPagina =
      filtro.PorPagina >= 1 && filtro.PorPagina <= 200 ? filtro.PorPagina : 50;
  const std::int64_t pagina = filtro.Pagina >= 1 ? filtro.Pagina : 1;
  // Keeps the offset (pagina - 1) * porPagina from overflowing. A page this far out yields an
  // empty list, not an error.
  if (pagina > (std::numeric_limits<std::int64_t>::max() / porPagina)) return {};
  const auto [de, ate] = Notas(filtro.Grupo);
  // Without a search the query is NULL and every comment matches; the planner sees the
  // parameters' values, so either form keeps its index.
  const std::string sql = fmt::format(
      "SELECT id, respondido_em, nota, inquilino_codigo, inquilino_nome, usuario_nome,"
      " CASE WHEN $4::text IS NULL THEN justificativa ELSE ts_headline('{0}', justificativa,"
      " websearch_to_tsquery('{0}', $4), $9) END"
      " FROM {1} WHERE {2} AND justificativa <> ''{3}"
      " AND ($4::text IS NULL OR to_tsvector('{0}', justificativa) @@ websearch_to_tsquery('{0}', "
      "$4))"
      " AND ($5::int IS NULL OR nota BETWEEN $5 AND $6)"
      " ORDER BY respondido_em DESC NULLS LAST, id DESC LIMIT $7 OFFSET $8",
      kConfiguracaoBusca, tabela, kComentariosValidos, kFiltros);
  // HighlightAll makes ts_headline return the whole comment instead of an excerpt, so the pieces
  // joined together give the full text.
  const std::string opcoes =
      fmt::format("StartSel={}, StopSel={}, HighlightAll=true", kInicioMarca, kFimMarca);
  auto rows = pool.Query(c, sql,
                         {filtro.Inquilino, filtro.Desde, filtro.Ate, filtro.Busca, de, ate,
                          porPagina, (pagina - 1) * porPagina, opcoes});
  if (!rows) return std::unexpected(rows.error());
  std::vector<contratos::Comentario> out;
  while (rows->Next()) {
    contratos::Comentario m;
    std::string texto;
    auto ok = rows->Scan(m.ID, m.RespondidoEm, m.Nota, m.InquilinoCodigo, m.InquilinoNome,
                         m.UsuarioNome, texto);
    if (!ok) return std::unexpected(ok.error());
    m.Trechos = Trechos(texto);
    out.push_back(std::move(m));
  }
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  return out;
}

// Takes the newest `amostra` comments of each group separately, so a large group does not crowd
// out the other. Scores 7 and 8 are not sampled.
std::expected<contratos::TemasComentarios, pg::Error> TemasComentarios(
    const ctx::Context& c, pg::Pool& pool, std::string_view tabela,
    const contratos::FiltroComentarios& filtro, std::int64_t amostra, std::int64_t limite) {
  if (!TableNameValido(tabela)) return std::unexpected(ErrTabelaComentarios);
  // Words as the search's parser finds them, each with its stem as the search makes it
  // (accents removed, then the Portuguese stemmer, which gives nothing for a stop word). Two
  // words make a phrase when only blanks stand between them: a stop word or a punctuation
  // mark between two words breaks it.
  const std::string grupo = fmt::format(
      "(SELECT id, justificativa, '{{0}}'::text AS g FROM {0} WHERE {1} AND justificativa <> ''{2}"
      " AND nota BETWEEN {{1}} AND {{2}} ORDER BY respondido_em DESC NULLS LAST, id DESC LIMIT $4)",
      tabela, kComentariosValidos, kFiltros);
  // Token types 1 and 2 are the default parser's words and 12 its blanks. In "atendimento rápido"
  // the words are tokens 1 and 3 with a blank as token 2, so they also form a phrase, keyed by
  // both stems. Counting distinct ids makes a word repeated within one comment count once. Terms
  // are grouped by stem and shown in their most frequent form, then ranked once for each group; a
  // term within the limit in either ranking is returned, with a flag for each list.
  const std::string sql = fmt::format(
      "WITH amostra AS ({0} UNION ALL {1}),"
      " tokens AS (SELECT a.id, a.g, p.n, lower(p.token) AS forma,"
      " CASE WHEN p.tokid IN (1, 2) THEN (ts_lexize('portuguese_stem', unaccent(p.token)))[1] END"
      " AS raiz, p.tokid = 12 AND p.token ~ '^[[:space:]]+$' AS branco"
      " FROM amostra a, ts_parse('default', a.justificativa) WITH ORDINALITY p(tokid, token, n)),"
      " palavras AS (SELECT * FROM tokens WHERE raiz IS NOT NULL AND raiz <> ''),"
      " termos AS (SELECT id, g, raiz AS chave, forma, false AS frase FROM palavras"
      " UNION ALL SELECT a.id, a.g, a.raiz || ' ' || b.raiz, a.forma || ' ' || b.forma, true"
      " FROM palavras a JOIN tokens s ON s.id = a.id AND s.n = a.n + 1 AND s.branco"
      " JOIN palavras b ON b.id = a.id AND b.n = a.n + 2),"
      " contagem AS (SELECT chave, mode() WITHIN GROUP (ORDER BY forma) AS termo, bool_or(frase) "
      "AS frase,"
      " count(DISTINCT id) FILTER (WHERE g = 'd') AS d, count(DISTINCT id) FILTER (WHERE g = 'p') "
      "AS p"
      " FROM termos GROUP BY chave),"
      " postos AS (SELECT *, row_number() OVER (ORDER BY d DESC, p, termo) AS rd,"
      " row_number() OVER (ORDER BY p DESC, d, termo) AS rp FROM contagem)"
      " SELECT termo, frase, d, p, rd <= $5 AND d > 0, rp <= $5 AND p > 0,"
      " (SELECT count(*) FILTER (WHERE g = 'd') FROM amostra),"
      " (SELECT count(*) FILTER (WHERE g = 'p') FROM amostra)"
      " FROM postos WHERE (rd <= $5 AND d > 0) OR (rp <= $5 AND p > 0) ORDER BY rd",
      fmt::format(fmt::runtime(grupo), "d", 1, 6), fmt::format(fmt::runtime(grupo), "p", 9, 10));
  auto rows = pool.Query(c, sql, {filtro.Inquilino, filtro.Desde, filtro.Ate, amostra, limite});
  if (!rows) return std::unexpected(rows.error());
  contratos::TemasComentarios out;
  while (rows->Next()) {
    contratos::Tema t;
    bool entreDetratores = false, entrePromotores = false;
    // The two comment totals are the same in each row, so reading them again changes nothing.
    auto ok = rows->Scan(t.Termo, t.Frase, t.Detratores, t.Promotores, entreDetratores,
                         entrePromotores, out.ComentariosDetratores, out.ComentariosPromotores);
    if (!ok) return std::unexpected(ok.error());
    // The database's lower() leaves accented capitals as they are under the C collation.
    t.Termo = unicode::ToLowerSimple(t.Termo);
    // A term can belong to both lists, so the first takes a copy and only the second may move it.
    if (entreDetratores) out.Detratores.push_back(t);
    if (entrePromotores) out.Promotores.push_back(std::move(t));
  }
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  // The rows arrive in the detractors' order, which suits only the first list. This repeats the
  // promoters' ranking: more promoters first, then fewer detractors, then by term.
  std::stable_sort(out.Promotores.begin(), out.Promotores.end(), [](const auto& a, const auto& b) {
    if (a.Promotores != b.Promotores) return a.Promotores > b.Promotores;
    if (a.Detratores != b.Detratores) return a.Detratores < b.Detratores;
    return a.Termo < b.Termo;
  });
  return out;
}

}  // namespace db
