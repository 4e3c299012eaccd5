#include "internal/db/comentarios_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "internal/contratos/acompanhamento.hpp"
#include "internal/db/acompanhamento_sql.hpp"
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

// The rows a filter selects: tenant and days as above, the search ($4), the scores of the
// group ($5, $6) and the follow-up state ($7) in the table named $8. Every query of the
// explorer binds these eight first.
std::string Selecao() {
  return fmt::format(
      "{0} AND justificativa <> ''{1}"
      " AND ($4::text IS NULL OR to_tsvector('{2}', justificativa) @@"
      " websearch_to_tsquery('{2}', $4))"
      " AND ($5::int IS NULL OR nota BETWEEN $5 AND $6) AND {3}",
      kComentariosValidos, kFiltros, kConfiguracaoBusca, NoEstado("$8::text", "id", "$7::text"));
}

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

// Themes leave out filler and courtesy words (and stop words that an accent kept off
// PostgreSQL's list once unaccent removed it), as they are written: the query stems them.
constexpr std::string_view kPalavrasVazias =
    "pra pras pro pros não sim nunca tá né aí lá já então também só até você vocês vc vcs"
    " pq porque tudo nada coisa coisas tipo acho achei gente ainda sempre hoje agora aqui"
    " vez vezes etc ok obrigado obrigada obrigadão grato grata agradeço parabéns olá oi"
    " abraço abraços att atenciosamente";
// Words that say nothing alone but do in a phrase ("nota fiscal", "sistema lento").
constexpr std::string_view kPalavrasSozinhas =
    "sistema sistemas nota notas produto empresa ferramenta aplicativo plataforma programa";
// The words that negate what follows within two words.
constexpr std::string_view kNegacoes = "não nunca sem nenhum nenhuma jamais nem";

// How many of the newest comments a search reads for its page before it turns to the
// full-text index.
constexpr std::int64_t kComentariosLidos = 4000;
// How many of the newest comments a search looks at first, and the share of them matching
// from which a word is common: 1 in kComum or more, whose page and count are read in the
// date order. to_tsvector reads a comment in about 10 us; at 10 million rows the full-text
// index gives a word's matches at about 0.15 us each, but past about 2 % of the comments
// its bitmap no longer fits work_mem and every comment of its pages is read again.
constexpr std::int64_t kAmostraBusca = 1000;
constexpr std::int64_t kComum = 50;
// Up to how many answers in a followed-up state are read through the follow-ups' index.
constexpr std::int64_t kAcompanhadasLidas = 5000;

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

std::expected<contratos::ComentariosEncontrados, pg::Error> ComentariosStore::BuscarComentarios(
    const ctx::Context& c, const ProdutoTable& tabela, const contratos::FiltroComentarios& filtro,
    std::int64_t limite) const {
  const std::int64_t porPagina =
      filtro.PorPagina >= 1 && filtro.PorPagina <= 200 ? filtro.PorPagina : 50;
  const std::int64_t pagina = filtro.Pagina >= 1 ? filtro.Pagina : 1;
  const bool alem = pagina > (std::numeric_limits<std::int64_t>::max() / porPagina);
  const std::int64_t fim = alem ? std::numeric_limits<std::int64_t>::max() : pagina * porPagina;
  const auto [de, ate] = Notas(filtro.Grupo);
  const std::vector<pg::Param> base{filtro.Inquilino, filtro.Desde, filtro.Ate,
                                    filtro.Busca,     de,           ate,
                                    filtro.Estado,    tabela.Name()};
  auto com = [&](std::initializer_list<pg::Param> mais) {
    std::vector<pg::Param> out = base;
    out.insert(out.end(), mais);
    return out;
  };
  const std::vector<pg::Param> params = com({porPagina, fim - porPagina, OpcoesDestaque()});
  contratos::ComentariosEncontrados out;
  auto contagem = [&](std::int64_t n) {
    out.Contagem = n > limite ? contratos::ContagemComentarios{.Total = limite, .MaisDe = true}
                              : contratos::ContagemComentarios{.Total = n, .MaisDe = false};
  };
  // The newest `n` comments the filter selects, in the answer index's order.
  auto recentes = [&](std::int64_t n) {
    return fmt::format(
        "(SELECT * FROM {} WHERE {} AND justificativa <> ''{}"
        " ORDER BY respondido_em DESC NULLS LAST, id DESC LIMIT {}) recentes",
        tabela.Name(), kComentariosValidos, kFiltros, n);
  };
  // The page from `fonte`: the table itself, its newest comments, or the matches already
  // gathered (`filtrada`: the filter was applied there). `total`, when given, receives the
  // count of the rows of `fonte`.
  auto ler = [&](std::string_view fonte, bool filtrada,
                 std::int64_t* total = nullptr) -> std::expected<void, pg::Error> {
    out.Comentarios.clear();
    if (alem && !total) return {};
    auto rows = Leitor(tabela).Query(
        c,
        fmt::format(
            "SELECT id, respondido_em, nota, inquilino_codigo, inquilino_nome, usuario_nome,"
            " CASE WHEN $4::text IS NULL THEN justificativa ELSE ts_headline('{0}', justificativa,"
            " websearch_to_tsquery('{0}', $4), $11) END, {3}"
            " FROM {1} WHERE {2}"
            " ORDER BY respondido_em DESC NULLS LAST, id DESC LIMIT $9 OFFSET $10",
            kConfiguracaoBusca, fonte, filtrada ? std::string("true") : Selecao(),
            total ? "total_casados" : "0"),
        params);
    if (!rows) return std::unexpected(rows.error());
    if (total) *total = 0;
    while (rows->Next()) {
      contratos::Comentario m;
      std::string texto;
      std::int64_t n = 0;
      auto ok = rows->Scan(m.ID, m.RespondidoEm, m.Nota, m.InquilinoCodigo, m.InquilinoNome,
                           m.UsuarioNome, texto, n);
      if (!ok) return std::unexpected(ok.error());
      if (total) *total = n;
      m.Trechos = Trechos(texto);
      out.Comentarios.push_back(std::move(m));
    }
    if (auto ok = rows->Err(); !ok) return ok;
    // An empty page still says how many there were.
    if (total && out.Comentarios.empty() && fim - porPagina > 0) {
      return Leitor(tabela)
          .QueryRow(c, fmt::format("SELECT count(*) FROM {}", fonte), base)
          .Scan(*total);
    }
    return {};
  };
  // At most limite+1 of the rows `fonte` gives.
  auto contar = [&](std::string_view fonte) -> std::expected<void, pg::Error> {
    std::int64_t n = 0;
    auto ok =
        Leitor(tabela)
            .QueryRow(c, fmt::format("SELECT count(*) FROM (SELECT 1 FROM {} LIMIT $9) x", fonte),
                      com({limite + 1}))
            .Scan(n);
    if (!ok) return std::unexpected(ok.error());
    contagem(n);
    return {};
  };
  // The matches through the full-text index alone: a CTE is planned for all its rows and
  // read only as far as its reader goes, so not even a count that stops at limite+1 walks
  // the date order looking for a rare word. current_schema() is parallel unsafe, which keeps
  // the statement in one process: starting workers cost more (about 20 ms on a busy host)
  // than a rare word's few matches.
  const std::string achados = fmt::format(
      "(WITH achados AS MATERIALIZED (SELECT id, respondido_em, nota, inquilino_codigo,"
      " inquilino_nome, usuario_nome, justificativa FROM {} WHERE {}"
      " AND current_schema() IS NOT NULL) SELECT * FROM achados) a",
      tabela.Name(), Selecao());

  // A state other than "nova" holds only the answers people followed up, usually few beside
  // the table's: then they are read through the follow-ups' own index, whatever the search (a
  // common word in a rare state read every match of the word: 11 s at 10 million rows). Many
  // of them cost more so than the other ways (127,000: 1.5 to 2.9 s).
  if (filtro.Estado && *filtro.Estado != contratos::kEstadoNova) {
    std::int64_t acompanhadas = 0;
    auto ok = Leitor(tabela)
                  .QueryRow(c,
                            "SELECT count(*) FROM (SELECT 1 FROM uzonps_acompanhamentos"
                            " WHERE tabela = $1 AND estado = $2 LIMIT $3) x",
                            {tabela.Name(), *filtro.Estado, kAcompanhadasLidas + 1})
                  .Scan(acompanhadas);
    if (!ok) return std::unexpected(ok.error());
    if (acompanhadas <= kAcompanhadasLidas) {
      const std::string fonte = fmt::format(
          "(WITH acompanhadas AS MATERIALIZED (SELECT t.* FROM {} t WHERE t.id IN"
          " (SELECT a.registro_id FROM uzonps_acompanhamentos a WHERE a.tabela = $8"
          " AND a.estado = $7)) SELECT * FROM acompanhadas) f",
          tabela.Name());
      if (auto ok = contar(fmt::format("{} WHERE {}", fonte, Selecao())); !ok) {
        return std::unexpected(ok.error());
      }
      if (auto ok = ler(fonte, false); !ok) return std::unexpected(ok.error());
      return out;
    }
  }
  if (!filtro.Busca) {
    if (auto ok = ler(tabela.Name(), false); !ok) return std::unexpected(ok.error());
    if (auto ok = contar(fmt::format("{} WHERE {}", tabela.Name(), Selecao())); !ok) {
      return std::unexpected(ok.error());
    }
    return out;
  }
  // A search first looks at the newest comments: how many of them match tells how to read
  // the rest, whatever the planner guesses of the word's frequency (it has no statistics of
  // a partial index's expression, and a guess too high had it walk the date order for
  // seconds looking for a rare word).
  std::int64_t vistos = 0, casados = 0;
  auto amostra = Leitor(tabela)
                     .QueryRow(c,
                               fmt::format("SELECT count(*), count(*) FILTER (WHERE {}) FROM {}",
                                           Selecao(), recentes(kAmostraBusca)),
                               base)
                     .Scan(vistos, casados);
  if (!amostra) return std::unexpected(amostra.error());
  if (vistos < kAmostraBusca) {
    // Those were all the comments there are (one tenant's, or a few days').
    contagem(casados);
    if (auto ok = ler(recentes(kAmostraBusca), false); !ok) return std::unexpected(ok.error());
    return out;
  }
  const bool poucos = casados * kComum < kAmostraBusca;
  std::int64_t achadosRecentes = 0;
  if (!poucos && fim <= kComentariosLidos) {
    // A common word: its first limite+1 matches, and the page's, are near in the date order,
    // read once for both. When they are all there, the page is the true one: every match
    // left out is older.
    const std::string casadosRecentes = fmt::format(
        "(WITH casados AS MATERIALIZED (SELECT id, respondido_em, nota, inquilino_codigo,"
        " inquilino_nome, usuario_nome, justificativa FROM {} WHERE {} LIMIT {})"
        " SELECT *, count(*) OVER () AS total_casados FROM casados) r",
        recentes(std::max(kComentariosLidos, (limite + 1) * kComum)), Selecao(),
        std::max(limite + 1, fim));
    if (auto ok = ler(casadosRecentes, true, &achadosRecentes); !ok) {
      return std::unexpected(ok.error());
    }
    if (achadosRecentes > limite) contagem(achadosRecentes);
    if (achadosRecentes >= std::max(limite + 1, fim)) return out;
  }
  // A rarer word's matches come at once through the full-text index (whose cost grows with
  // all of them), and so does its page, sorted; a page far down a common word's comes in the
  // date order.
  if (!out.Contagem.MaisDe) {
    if (auto ok = contar(achados); !ok) return std::unexpected(ok.error());
  }
  if (!poucos && fim <= kComentariosLidos && !out.Contagem.MaisDe &&
      out.Contagem.Total <= achadosRecentes) {
    return out;
  }
  const bool ordenar = fim <= kComentariosLidos || !out.Contagem.MaisDe;
  if (auto ok = ordenar ? ler(achados, true) : ler(tabela.Name(), false); !ok) {
    return std::unexpected(ok.error());
  }
  return out;
}

std::expected<contratos::TemasComentarios, pg::Error> ComentariosStore::TemasComentarios(
    const ctx::Context& c, const ProdutoTable& tabela, const contratos::FiltroComentarios& filtro,
    std::int64_t amostra, std::int64_t limite) const {
  // Words are the lexemes of the search's own to_tsvector (accents removed, Portuguese stems,
  // no stop words), so a theme's link finds the comments it counted. Two words make a phrase
  // when they stand at neighbouring positions: a stop word or a filler word between them takes
  // a position of its own and breaks it. The negations are lexemes of the same vector ("sem"
  // and "nem" are kept off the stop list by the dictionary); `negadas` holds the two positions
  // after each. A theme is shown as written in
  // the newest comment holding it.
  // The sample is the newest comments of detractors and promoters together, read in the
  // answer index's order: one walk of the index, whatever the share of each group, in one
  // process (current_schema() is parallel unsafe: workers only wait on the reader here).
  const std::string sql = fmt::format(
      "WITH amostra AS (SELECT row_number() OVER (ORDER BY respondido_em DESC, id DESC) AS ordem,"
      " justificativa, CASE WHEN {4} THEN 'd' ELSE 'p' END AS g FROM (SELECT id,"
      " respondido_em, justificativa, nota FROM {0} WHERE {1} AND justificativa <> ''{2}"
      " AND ({4} OR {5}) AND current_schema() IS NOT NULL"
      " ORDER BY respondido_em DESC NULLS LAST, id DESC LIMIT $4) x),"
      " listas AS (SELECT (SELECT array_agg(lexeme) FROM unnest(to_tsvector('{3}', $7))) AS vazias,"
      " (SELECT array_agg(lexeme) FROM unnest(to_tsvector('{3}', $8))) AS sozinhas,"
      " (SELECT array_agg(lexeme) FROM unnest(to_tsvector('{3}', $9))) AS negacoes),"
      " todos AS MATERIALIZED (SELECT a.ordem, a.g, u.lexeme, p.pos FROM amostra a,"
      " unnest(to_tsvector('{3}', a.justificativa)) u, unnest(u.positions) p(pos)),"
      " negadas AS (SELECT t.ordem, t.pos + d AS pos FROM todos t, listas l, (VALUES (1), (2)) v(d)"
      " WHERE t.lexeme = ANY (l.negacoes)),"
      " lexemas AS MATERIALIZED (SELECT t.* FROM todos t, listas l"
      " WHERE t.lexeme <> ALL (l.vazias) AND t.lexeme !~ '^[0-9]+$'"
      " AND NOT EXISTS (SELECT 1 FROM negadas n WHERE n.ordem = t.ordem AND n.pos = t.pos)),"
      " termos AS (SELECT ordem, g, lexeme AS chave, false AS frase FROM lexemas, listas l"
      " WHERE lexeme <> ALL (l.sozinhas) GROUP BY ordem, g, lexeme"
      " UNION ALL SELECT a.ordem, a.g, a.lexeme || ' ' || b.lexeme, true FROM lexemas a"
      " JOIN lexemas b ON b.ordem = a.ordem AND b.pos = a.pos + 1"
      " GROUP BY a.ordem, a.g, a.lexeme, b.lexeme),"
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
      c, sql,
      {filtro.Inquilino, filtro.Desde, filtro.Ate, amostra, limite, OpcoesDestaque(),
       std::string(kPalavrasVazias), std::string(kPalavrasSozinhas), std::string(kNegacoes)});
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
