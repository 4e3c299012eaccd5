/*
 * Builds and runs the panel's queries on product tables: names, monthly scores, overdue detractors
 * and pages of answers. Table names are written into the SQL text, while the callers' values are
 * bound as parameters whose order must match the $ numbers. Reads run on what Leitor gives for the
 * tables involved, and each result loop ends with a check of Err, since Next stops both at the end
 * and on a failure. Tenant suggestions and rollup months are left to InquilinosStore and
 * AnaliseStore, built on the spot from the same pool and Leitura.
 */
#include "internal/db/painel_store.hpp"

#include <fmt/format.h>

#include <chrono>

#include "internal/contratos/analise.hpp"
#include "internal/contratos/idioma.hpp"
#include "internal/db/acompanhamento_sql.hpp"
#include "internal/db/analise_store.hpp"
#include "internal/db/grupo_nps_sql.hpp"
#include "internal/db/inquilinos_store.hpp"
#include "internal/db/schema.hpp"
#include "internal/db/tabela_produto.hpp"
#include "lib/pg/pool.hpp"

namespace db {

std::expected<void, pg::Error> PainelStore::EnsurePainelNPSTable(const ctx::Context& c,
                                                                 const ProdutoTable& table) const {
  // A fresh context that keeps only the hang-up descriptor of c: a shorter deadline on c does not
  // cut this work, which gets ten minutes of its own.
  const ctx::Context longo =
      ctx::Context().WithHangupFd(c.HangupFd()).WithTimeout(std::chrono::minutes(10));
  return db::EnsurePainelNPSTable(longo, *pool_, table.Name());
}

namespace {

// A row's language: rows from before the column were answered in the default one.
std::string IdiomaDaLinha() {
  // The leading space lets the text follow a keyword such as OR directly. The default language
  // goes in as a quoted literal, so the constant must hold no quote.
  return " coalesce(idioma, '" + std::string(contratos::kIdiomaPadrao) + "')";
}

}  // namespace

// Gives the names by product code, from one statement with a branch per product. A product with no
// name among its 50 newest valid answers comes back as null and is left out of the map, so callers
// must expect missing keys.
std::expected<std::map<std::string, std::string>, pg::Error> PainelStore::NomesDosProdutos(
    const ctx::Context& c, const std::vector<std::string>& produtos) const {
  std::string sql;
  std::vector<pg::Param> params;
  std::vector<ProdutoTable> tabelas;
  for (const auto& p : produtos) {
    auto tabela = ProdutoTable::For(p);
    // Skips a code that has no table or that the table does not give back unchanged, so that rows
    // are only read for exactly the product asked for. A skipped code uses up no parameter: if the
    // second of three is skipped, the third becomes $2.
    if (!tabela || tabela->Produto() != p) continue;
    params.emplace_back(p);
    tabelas.push_back(*tabela);
    if (!sql.empty()) sql += " UNION ALL ";
    // The newest answers through the answer index, so that a table whose rows predate the
    // name (all of them '') costs a few rows, not a scan.
    sql += fmt::format(
        "SELECT ${}::text, (SELECT produto_nome FROM (SELECT produto_nome FROM {} WHERE {}"
        " ORDER BY respondido_em DESC NULLS LAST, id DESC LIMIT 50) x"
        " WHERE produto_nome <> '' LIMIT 1)",
        params.size(), tabela->Name(), kRespostaValida);
  }
  std::map<std::string, std::string> out;
  // With no code accepted there is no statement to run.
  if (sql.empty()) return out;
  auto rows = Leitor(tabelas).Query(c, sql, params);
  if (!rows) return std::unexpected(rows.error());
  while (rows->Next()) {
    std::string produto;
    std::optional<std::string> nome;
    if (auto ok = rows->Scan(produto, nome); !ok) return std::unexpected(ok.error());
    if (nome) out.emplace(std::move(produto), std::move(*nome));
  }
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  return out;
}

std::expected<std::vector<contratos::InquilinoSugestao>, pg::Error>
PainelStore::SugestoesInquilinos(const ctx::Context& c, const std::vector<ProdutoTable>& tabelas,
                                 std::int64_t limite) const {
  return InquilinosStore(pool_, leitura_).SugestoesInquilinos(c, tabelas, limite);
}

std::expected<std::vector<contratos::NPSMensal>, pg::Error> PainelStore::NPSMesAMes(
    const ctx::Context& c, const ProdutoTable& tabela, std::int64_t meses) const {
  // The rollup gives the same months without reading every answer, as long as its days are
  // this session's.
  const AnaliseStore analise(pool_, leitura_);
  // A failure here is returned, not answered with the slower query; that one serves only when the
  // rollup does not count days in this session's zone.
  auto resumo = analise.ResumoNaZonaDaSessao(c, tabela);
  if (!resumo) return std::unexpected(resumo.error());
  if (*resumo) {
    auto porMes = analise.MesesAnalise(c, tabela, meses, std::nullopt);
    if (!porMes) return std::unexpected(porMes.error());
    std::vector<contratos::NPSMensal> out;
    for (const auto& m : *porMes) {
      const contratos::ContagemNotas& n = m.Notas;
      // The query below has no row for a month without answers, so such months are dropped here
      // too and both paths give the same list.
      if (n.Total() == 0) continue;
      out.push_back({.Mes = m.Mes,
                     .Detratores = n.Detratores(),
                     .Neutros = n.Neutros(),
                     .Promotores = n.Promotores(),
                     .Total = n.Total(),
                     .NPS = n.NPS()});
    }
    return out;
  }
  // Each piece ends in a comma, so the plain count(*) has to come last in the SELECT.
  auto conta = [](contratos::GrupoNPS g) {
    return " count(*) FILTER (WHERE " + NotaNoGrupo(g) + ")::int,";
  };
  // The window starts on the first day of a month and includes the current one: with meses = 2 in
  // March it starts on 1 January and covers three calendar months. An answer without a date
  // belongs to no month and is left out.
  std::string sql =
      "WITH base AS (SELECT date_trunc('month', respondido_em) AS mes, nota FROM " + tabela.Name() +
      " WHERE " + std::string(kRespostaValida) +
      " AND respondido_em IS NOT NULL"
      " AND respondido_em >= date_trunc('month', now()) - ($1::int * interval '1 month'))"
      " SELECT to_char(mes, 'YYYY-MM')," +
      conta(contratos::GrupoNPS::kDetrator) + conta(contratos::GrupoNPS::kNeutro) +
      conta(contratos::GrupoNPS::kPromotor) + " count(*)::int FROM base GROUP BY mes ORDER BY mes";
  auto rows = Leitor(tabela).Query(c, sql, {meses});
  if (!rows) return std::unexpected(rows.error());
  std::vector<contratos::NPSMensal> out;
  while (rows->Next()) {
    contratos::NPSMensal m;
    // The targets follow the SELECT's order: detractors, neutrals, promoters, total. Swapping two
    // of the counts would still scan, with wrong figures.
    if (auto ok = rows->Scan(m.Mes, m.Detratores, m.Neutros, m.Promotores, m.Total); !ok) {
      return std::unexpected(ok.error());
    }
    m.NPS = contratos::CalcularNPS(m.Detratores, m.Promotores, m.Total);
    out.push_back(std::move(m));
  }
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  return out;
}

// The result stops at kMaxAtrasadas + 1, which tells the caller "more than the bound" without
// counting the rest: were the bound 100, 250 overdue answers would give 101.
std::expected<std::int64_t, pg::Error> PainelStore::CountDetratoresAtrasados(
    const ctx::Context& c, const ProdutoTable& tabela, std::int64_t dias) const {
  // Through the answer list's index, newest first, stopping past the bound.
  const std::string sql = fmt::format(
      "SELECT count(*) FROM (SELECT 1 FROM {} WHERE {} ORDER BY respondido_em DESC NULLS LAST,"
      " id DESC LIMIT $3) x",
      tabela.Name(), DetratorSemAcompanhamento("$1::text", "id", "$2::int8"));
  std::int64_t n = 0;
  // The table's name is used twice: in the SQL text as the table to read, and bound as $1 as a
  // value for the follow-up condition.
  auto ok =
      Leitor(tabela).QueryRow(c, sql, {tabela.Name(), dias, contratos::kMaxAtrasadas + 1}).Scan(n);
  if (!ok) return std::unexpected(ok.error());
  return n;
}

std::expected<std::vector<contratos::RespostaPainel>, pg::Error> PainelStore::ListarRespostas(
    const ctx::Context& c, const ProdutoTable& tabela,
    contratos::ListarRespostasFiltro filtro) const {
  // Must run before the offset is worked out from Pagina and PorPagina. Pages count from 1: page 3
  // with 20 per page skips 40 answers.
  filtro.Normalizar();
  // A page so far out that its offset overflows cannot hold any answer.
  std::int64_t offset = 0;
  if (__builtin_mul_overflow(filtro.Pagina - 1, filtro.PorPagina, &offset)) {
    return std::vector<contratos::RespostaPainel>{};
  }
  // The page's ids come from the answer index alone (unless a language is asked for, no table
  // rows are read for the answers skipped), then only its rows are fetched. Equal times come by
  // id, descending.
  const std::string& t = tabela.Name();
  // The outer ORDER BY repeats the inner one because IN keeps no order: the inner picks the page,
  // the outer sorts it. The id settles equal times, so that an answer does not move between pages
  // from one query to the next. A null $3 or $6 switches off the language or overdue filter, which
  // lets one parameter list serve every combination.
  std::string sql =
      "SELECT id, respondido_em, pedido_criado_em, inquilino_codigo, inquilino_nome,"
      " usuario_codigo, usuario_nome, usuario_email, usuario_telefone, nota, justificativa," +
      IdiomaDaLinha() + ", " + EstadoDaResposta("$4::text", "id") + " FROM " + t +
      " WHERE id IN (SELECT id FROM " + t + " WHERE " + std::string(kRespostaValida) +
      (filtro.SomenteNotasBaixas ? " AND " + NotaNoGrupo(contratos::GrupoNPS::kDetrator) : "") +
      " AND ($3::text IS NULL OR" + IdiomaDaLinha() + " = $3) AND " +
      NoEstado("$4::text", "id", "$5::text") + " AND ($6::int8 IS NULL OR " +
      DetratorSemAcompanhamento("$4::text", "id", "$6::int8") +
      ") ORDER BY respondido_em DESC NULLS LAST, id DESC LIMIT $1 OFFSET $2)"
      " ORDER BY respondido_em DESC NULLS LAST, id DESC";
  // Bound in order as $1 page size, $2 offset, $3 language, $4 table name, $5 state and $6 days
  // overdue.
  auto rows = Leitor(tabela).Query(
      c, sql, {filtro.PorPagina, offset, filtro.Idioma, t, filtro.Estado, filtro.AtrasadasDias});
  if (!rows) return std::unexpected(rows.error());
  std::vector<contratos::RespostaPainel> out;
  while (rows->Next()) {
    contratos::RespostaPainel r;
    // The targets must keep the order of the outer SELECT, where language and state come last as
    // computed columns.
    auto ok = rows->Scan(r.ID, r.RespondidoEm, r.PedidoCriadoEm, r.InquilinoCodigo, r.InquilinoNome,
                         r.UsuarioCodigo, r.UsuarioNome, r.UsuarioEmail, r.UsuarioTelefone, r.Nota,
                         r.Justificativa, r.Idioma, r.Estado);
    if (!ok) return std::unexpected(ok.error());
    out.push_back(std::move(r));
  }
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  return out;
}

}  // namespace db
