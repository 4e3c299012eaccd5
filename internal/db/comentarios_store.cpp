#include "internal/db/comentarios_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "internal/db/grupo_nps_sql.hpp"
#include "internal/db/resumo.hpp"
#include "lib/pg/pool.hpp"
#include "lib/unicode/case.hpp"

namespace db {

namespace {

// Marks around the matched words in ts_headline's output: characters of the private use
// area, which a comment practically never holds (one that does is only cut at the wrong
// place, never shown unescaped).
constexpr std::string_view kInicioMarca = "\xEE\x80\x80";  // U+E000
constexpr std::string_view kFimMarca = "\xEE\x80\x81";     // U+E001

std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> Notas(contratos::GrupoNota g) {
  const auto grupo = contratos::GrupoDoFiltro(g);
  if (!grupo) return {std::nullopt, std::nullopt};
  const contratos::FaixaNotas f = contratos::FaixaDoGrupo(*grupo);
  return {f.De, f.Ate};
}

// The conditions on tenant ($1) and days ($2, $3) shared by both reads.
constexpr std::string_view kFiltros =
    " AND ($1::text IS NULL OR inquilino_codigo = $1)"
    " AND respondido_em IS NOT NULL"
    " AND ($2::date IS NULL OR respondido_em >= $2::date::timestamptz)"
    " AND ($3::date IS NULL OR respondido_em < ($3::date + 1)::timestamptz)";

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

// How many of the newest comments a search reads before it turns to the full-text index.
constexpr std::int64_t kComentariosLidos = 4000;

std::string OpcoesDestaque() {
  return fmt::format("StartSel={}, StopSel={}, HighlightAll=true", kInicioMarca, kFimMarca);
}

// The marked words of a headlined comment, from the first mark to the end of the last, as
// written there and lower-cased (the database's lower() leaves accented capitals as they are
// under the C collation); nullopt without a mark.
std::optional<std::string> ComoEscrito(std::string_view destaque) {
  const std::size_t de = destaque.find(kInicioMarca);
  const std::size_t ate = destaque.rfind(kFimMarca);
  if (de == std::string_view::npos || ate == std::string_view::npos || ate < de)
    return std::nullopt;
  std::string out;
  for (const auto& t : Trechos(destaque.substr(de, ate + kFimMarca.size() - de))) out += t;
  return unicode::ToLowerSimple(out);
}

}  // namespace

std::expected<std::vector<contratos::Comentario>, pg::Error> ComentariosStore::BuscarComentarios(
    const ctx::Context& c, const ProdutoTable& tabela,
    const contratos::FiltroComentarios& filtro) const {
  const std::int64_t porPagina =
      filtro.PorPagina >= 1 && filtro.PorPagina <= 200 ? filtro.PorPagina : 50;
  const std::int64_t pagina = filtro.Pagina >= 1 ? filtro.Pagina : 1;
  if (pagina > (std::numeric_limits<std::int64_t>::max() / porPagina)) return {};
  const std::int64_t fim = pagina * porPagina;
  const auto [de, ate] = Notas(filtro.Grupo);
  const std::vector<pg::Param> params{
      filtro.Inquilino, filtro.Desde,    filtro.Ate,      filtro.Busca, de, ate,
      porPagina,        fim - porPagina, OpcoesDestaque()};
  // `fonte` is where the rows come from: the table itself, or only its newest comments.
  auto consulta = [&](std::string_view fonte) {
    return fmt::format(
        "SELECT id, respondido_em, nota, inquilino_codigo, inquilino_nome, usuario_nome,"
        " CASE WHEN $4::text IS NULL THEN justificativa ELSE ts_headline('{0}', justificativa,"
        " websearch_to_tsquery('{0}', $4), $9) END"
        " FROM {1} WHERE {2} AND justificativa <> ''{3}"
        " AND ($4::text IS NULL OR to_tsvector('{0}', justificativa) @@"
        " websearch_to_tsquery('{0}', $4))"
        " AND ($5::int IS NULL OR nota BETWEEN $5 AND $6)"
        " ORDER BY respondido_em DESC NULLS LAST, id DESC LIMIT $7 OFFSET $8",
        kConfiguracaoBusca, fonte, kComentariosValidos, kFiltros);
  };
  auto ler = [&](const std::string& sql,
                 std::vector<contratos::Comentario>& out) -> std::expected<void, pg::Error> {
    auto rows = Leitor(tabela).Query(c, sql, params);
    if (!rows) return std::unexpected(rows.error());
    out.clear();
    while (rows->Next()) {
      contratos::Comentario m;
      std::string texto;
      auto ok = rows->Scan(m.ID, m.RespondidoEm, m.Nota, m.InquilinoCodigo, m.InquilinoNome,
                           m.UsuarioNome, texto);
      if (!ok) return std::unexpected(ok.error());
      m.Trechos = Trechos(texto);
      out.push_back(std::move(m));
    }
    return rows->Err();
  };
  std::vector<contratos::Comentario> out;
  // A search first reads the newest comments in the answer index's order, which finds a
  // frequent word's page at once, whatever the planner guesses of its frequency (guessed low,
  // it would gather every match through the full-text index and sort them). When that page
  // is full it is the true one: every match left out is older. Otherwise the full-text index
  // finds the rarer matches.
  if (filtro.Busca && fim <= kComentariosLidos) {
    const std::string recentes = fmt::format(
        "(SELECT * FROM {} WHERE {} AND justificativa <> ''{}"
        " ORDER BY respondido_em DESC NULLS LAST, id DESC LIMIT {}) recentes",
        tabela.Name(), kComentariosValidos, kFiltros, kComentariosLidos);
    if (auto ok = ler(consulta(recentes), out); !ok) return std::unexpected(ok.error());
    if (static_cast<std::int64_t>(out.size()) == porPagina) return out;
    // A short page is the true one too when those newest comments were all there are (one
    // tenant's, or a few days').
    std::int64_t lidos = 0;
    auto contados =
        Leitor(tabela)
            .QueryRow(c,
                      fmt::format("SELECT count(*) FROM (SELECT 1 FROM {} WHERE {} AND"
                                  " justificativa <> ''{} LIMIT {}) x",
                                  tabela.Name(), kComentariosValidos, kFiltros, kComentariosLidos),
                      {filtro.Inquilino, filtro.Desde, filtro.Ate})
            .Scan(lidos);
    if (!contados) return std::unexpected(contados.error());
    if (lidos < kComentariosLidos) return out;
  }
  if (auto ok = ler(consulta(tabela.Name()), out); !ok) return std::unexpected(ok.error());
  return out;
}

std::expected<contratos::TemasComentarios, pg::Error> ComentariosStore::TemasComentarios(
    const ctx::Context& c, const ProdutoTable& tabela, const contratos::FiltroComentarios& filtro,
    std::int64_t amostra, std::int64_t limite) const {
  // Words are the lexemes of the search's own to_tsvector (accents removed, Portuguese stems,
  // no stop words), so a theme's link finds the comments it counted. Two words make a phrase
  // when they stand at neighbouring positions: a stop word between them takes a position of
  // its own and breaks it. A theme is shown as written in the newest comment holding it.
  // The sample is the newest comments of detractors and promoters together, read in the
  // answer index's order: one walk of the index, whatever the share of each group.
  const std::string sql = fmt::format(
      "WITH amostra AS (SELECT row_number() OVER (ORDER BY respondido_em DESC, id DESC) AS ordem,"
      " justificativa, CASE WHEN {4} THEN 'd' ELSE 'p' END AS g FROM (SELECT id,"
      " respondido_em, justificativa, nota FROM {0} WHERE {1} AND justificativa <> ''{2}"
      " AND ({4} OR {5})"
      " ORDER BY respondido_em DESC NULLS LAST, id DESC LIMIT $4) x),"
      " lexemas AS (SELECT a.ordem, a.g, u.lexeme, p.pos FROM amostra a,"
      " unnest(to_tsvector('{3}', a.justificativa)) u, unnest(u.positions) p(pos)),"
      " termos AS (SELECT DISTINCT ordem, g, lexeme AS chave, false AS frase FROM lexemas"
      " UNION SELECT a.ordem, a.g, a.lexeme || ' ' || b.lexeme, true FROM lexemas a"
      " JOIN lexemas b ON b.ordem = a.ordem AND b.pos = a.pos + 1),"
      " contagem AS (SELECT chave, bool_or(frase) AS frase, min(ordem) AS exemplo,"
      " count(*) FILTER (WHERE g = 'd') AS d, count(*) FILTER (WHERE g = 'p') AS p"
      " FROM termos GROUP BY chave),"
      " postos AS (SELECT *, row_number() OVER (ORDER BY d DESC, p, chave) AS rd,"
      " row_number() OVER (ORDER BY p DESC, d, chave) AS rp FROM contagem)"
      " SELECT e.chave, e.frase, e.d, e.p, e.rd <= $5 AND e.d > 0, e.rp <= $5 AND e.p > 0,"
      " ts_headline('{3}', a.justificativa, CASE WHEN e.frase"
      " THEN tsquery_phrase(plainto_tsquery('simple', split_part(e.chave, ' ', 1)),"
      " plainto_tsquery('simple', split_part(e.chave, ' ', 2)))"
      " ELSE plainto_tsquery('simple', e.chave) END, $6),"
      " (SELECT count(*) FILTER (WHERE g = 'd') FROM amostra),"
      " (SELECT count(*) FILTER (WHERE g = 'p') FROM amostra)"
      " FROM postos e JOIN amostra a ON a.ordem = e.exemplo"
      " WHERE (e.rd <= $5 AND e.d > 0) OR (e.rp <= $5 AND e.p > 0) ORDER BY e.rd",
      tabela.Name(), kComentariosValidos, kFiltros, kConfiguracaoBusca,
      NotaNoGrupo(contratos::GrupoNPS::kDetrator), NotaNoGrupo(contratos::GrupoNPS::kPromotor));
  auto rows = Leitor(tabela).Query(
      c, sql, {filtro.Inquilino, filtro.Desde, filtro.Ate, amostra, limite, OpcoesDestaque()});
  if (!rows) return std::unexpected(rows.error());
  contratos::TemasComentarios out;
  while (rows->Next()) {
    contratos::Tema t;
    std::string chave, exemplo;
    bool entreDetratores = false, entrePromotores = false;
    auto ok =
        rows->Scan(chave, t.Frase, t.Detratores, t.Promotores, entreDetratores, entrePromotores,
                   exemplo, out.ComentariosDetratores, out.ComentariosPromotores);
    if (!ok) return std::unexpected(ok.error());
    t.Termo = ComoEscrito(exemplo).value_or(chave);
    if (entreDetratores) out.Detratores.push_back(t);
    if (entrePromotores) out.Promotores.push_back(std::move(t));
  }
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  std::stable_sort(out.Promotores.begin(), out.Promotores.end(), [](const auto& a, const auto& b) {
    if (a.Promotores != b.Promotores) return a.Promotores > b.Promotores;
    if (a.Detratores != b.Detratores) return a.Detratores < b.Detratores;
    return a.Termo < b.Termo;
  });
  return out;
}

}  // namespace db
