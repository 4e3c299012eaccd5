/*
 * Answers questions about tenants across several product tables: who they are and which are at
 * risk, and one tenant's months, answers and follow-ups. The tables are combined by UNION ALL with
 * a branch per table; where a branch gives `k`, it is the table's index in `tabelas`, by which the
 * product is found again. Window and monthly counts come from the rollup when it was built in the
 * session's zone, and from the answers themselves otherwise, so both kinds of branch must give the
 * same columns in the same order. An empty table list returns before any SQL is built.
 */
#include "internal/db/inquilinos_store.hpp"

#include <fmt/format.h>

#include <set>

#include "internal/contratos/analise.hpp"
#include "internal/contratos/idioma.hpp"
#include "internal/db/grupo_nps_sql.hpp"
#include "internal/db/tabela_produto.hpp"
#include "lib/pg/pool.hpp"

namespace db {

namespace {

// The start of the month `p` (a parameter placeholder, a count of months) months ago, in the
// session's zone.
std::string Inicio(std::string_view p) {
  // In March, 0 gives 1 March and 2 gives 1 January.
  return fmt::format("(date_trunc('month', now()) - {}::int * interval '1 month')", p);
}

// Detractors, neutrals, promoters, total: the order of kSomas and of the Scan calls. The total
// counts rows, so an answer with a NULL score would enter it without being in any of the three
// groups.
std::string Contagens() {
  return fmt::format(
      "count(*) FILTER (WHERE {})::int8, count(*) FILTER (WHERE {})::int8,"
      " count(*) FILTER (WHERE {})::int8, count(*)::int8",
      NotaNoGrupo(contratos::GrupoNPS::kDetrator), NotaNoGrupo(contratos::GrupoNPS::kNeutro),
      NotaNoGrupo(contratos::GrupoNPS::kPromotor));
}

constexpr std::string_view kSomas =
    "sum(detratores)::int8, sum(neutros)::int8, sum(promotores)::int8, sum(total)::int8";

// The tables whose rollup counts days in this session's zone.
std::expected<std::set<std::string>, pg::Error> TabelasComResumo(pg::Pool& pool,
                                                                 const ctx::Context& c) {
  std::set<std::string> out;
  // Month limits depend on the zone: an answer shortly before midnight on a month's last day can
  // belong to the next month in another zone. A rollup built in a different zone is therefore left
  // out of the set, and its table is counted from its rows.
  auto rows = pool.Query(
      c, "SELECT tabela FROM uzonps_resumo_tabela WHERE zona = current_setting('TimeZone')", {});
  // A database where no panel view has added the rollup yet has no registry either.
  if (!rows && rows.error().SQLState() == "42P01") return out;
  if (!rows) return std::unexpected(rows.error());
  while (rows->Next()) {
    std::string t;
    if (auto ok = rows->Scan(t); !ok) return std::unexpected(ok.error());
    out.insert(std::move(t));
  }
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  return out;
}

// $1..$n are the tables' names (as the rollup names them); the rest follow.
std::vector<pg::Param> NomesDasTabelas(const std::vector<ProdutoTable>& tabelas) {
  std::vector<pg::Param> out;
  for (const auto& t : tabelas) out.emplace_back(t.Name());
  return out;
}

// The newest name of the tenant whose code is `codigo` (an SQL expression) in any of
// `tabelas`, through each table's tenant index; '' when none.
std::string NomeMaisRecente(const std::vector<ProdutoTable>& tabelas, std::string_view codigo) {
  // `tabelas` must not be empty, as FROM () is no SQL, and `codigo` is spliced in, so it has to be
  // a column such as g.codigo and not a user's value. Each branch gives one row at most, so the
  // outer sort compares one candidate per table.
  std::string partes;
  for (const auto& t : tabelas) {
    if (!partes.empty()) partes += " UNION ALL ";
    partes += fmt::format(
        "(SELECT inquilino_nome AS nome, respondido_em AS em FROM {} WHERE {} AND"
        " inquilino_codigo = {} AND respondido_em IS NOT NULL"
        " ORDER BY respondido_em DESC NULLS LAST, id DESC LIMIT 1)",
        t.Name(), kRespostaValida, codigo);
  }
  return fmt::format("coalesce((SELECT nome FROM ({}) x ORDER BY em DESC LIMIT 1), '')", partes);
}

// Tenants of `tabelas` with their at-risk window; `busca` (any tenant whose code or name
// holds it, the one whose code it is first) and `codigo` (one tenant) may narrow them.
std::expected<std::vector<contratos::InquilinoResumo>, pg::Error> Inquilinos(
    pg::Pool& pool, const ctx::Context& c, const std::vector<ProdutoTable>& tabelas,
    const std::optional<std::string>& busca, const std::optional<std::string>& codigo,
    std::int64_t limite) {
  std::vector<contratos::InquilinoResumo> out;
  if (tabelas.empty()) return out;
  auto comResumo = TabelasComResumo(pool, c);
  if (!comResumo) return std::unexpected(comResumo.error());
  std::vector<pg::Param> params = NomesDasTabelas(tabelas);
  // With two tables, $1 and $2 are the names, $3 the months, $4 the search, $5 the code and $6 the
  // limit; the pushes below must keep that order.
  const std::size_t n = params.size();
  const std::string meses = fmt::format("${}", n + 1);
  const std::string pBusca = fmt::format("${}", n + 2);
  const std::string pCodigo = fmt::format("${}", n + 3);
  // The window includes the current month, so it starts one month less than kMesesRisco back.
  params.emplace_back(contratos::kMesesRisco - 1);
  params.emplace_back(busca);
  params.emplace_back(codigo);
  params.emplace_back(limite);

  // Branches are matched by position and named by j(codigo, d, n, p, total). A tenant with answers
  // in three tables has up to three rows here, which `g` adds up.
  std::string janela;
  std::string nomes;
  for (std::size_t k = 0; k < n; ++k) {
    const auto& t = tabelas[k];
    if (!janela.empty()) janela += " UNION ALL ";
    if (!nomes.empty()) nomes += ", ";
    nomes += fmt::format("${}", k + 1);
    if (comResumo->contains(t.Name())) {
      janela += fmt::format(
          "SELECT inquilino_codigo AS codigo, {} FROM uzonps_resumo_inquilino WHERE tabela = ${}"
          " AND mes >= {}::date AND ({}::text IS NULL OR inquilino_codigo = {}) GROUP BY 1",
          kSomas, k + 1, Inicio(meses), pCodigo, pCodigo);
    } else {
      janela += fmt::format(
          "SELECT inquilino_codigo, {} FROM {} WHERE {} AND respondido_em >= {}"
          " AND ({}::text IS NULL OR inquilino_codigo = {}) GROUP BY 1",
          Contagens(), t.Name(), kRespostaValida, Inicio(meses), pCodigo, pCodigo);
    }
  }
  // The same rounding as CalcularNPS, so that the order matches the numbers shown.
  constexpr std::string_view nps =
      "CASE WHEN total > 0 THEN floor(p::float8 / total * 100 - d::float8 / total * 100 + 0.5)"
      " END";
  const std::string sql = fmt::format(
      "WITH j(codigo, d, n, p, total) AS ({0}),"
      " todos AS (SELECT inquilino_codigo AS codigo FROM uzonps_resumo_inquilino"
      " WHERE tabela IN ({1}) AND ({2}::text IS NULL OR inquilino_codigo = {2})"
      " UNION SELECT codigo FROM j),"
      " g AS (SELECT t.codigo, coalesce(sum(j.d), 0)::int8 AS d, coalesce(sum(j.n), 0)::int8 AS n,"
      " coalesce(sum(j.p), 0)::int8 AS p, coalesce(sum(j.total), 0)::int8 AS total"
      " FROM todos t LEFT JOIN j USING (codigo) GROUP BY t.codigo),"
      " c AS (SELECT g.*, {3} AS nome, {4} AS nps FROM g)"
      " SELECT codigo, nome, d, n, p, total FROM c"
      " WHERE {5}::text IS NULL OR strpos(lower(unaccent(codigo)), lower(unaccent({5}))) > 0"
      " OR strpos(lower(unaccent(nome)), lower(unaccent({5}))) > 0"
      " ORDER BY codigo = {5} DESC NULLS LAST, (total >= {6} AND nps < 0) DESC, total = 0, nps,"
      " lower(nome), codigo LIMIT ${7}",
      janela, nomes, pCodigo, NomeMaisRecente(tabelas, "g.codigo"), nps, pBusca,
      contratos::kMinimoRisco, n + 4);
  auto rows = pool.Query(c, sql, params);
  // No product table has made the rollup yet: no tenant has answers.
  if (!rows && rows.error().SQLState() == "42P01") return out;
  if (!rows) return std::unexpected(rows.error());
  while (rows->Next()) {
    contratos::InquilinoResumo i;
    auto ok = rows->Scan(i.Codigo, i.Nome, i.Detratores, i.Neutros, i.Promotores, i.Respostas);
    if (!ok) return std::unexpected(ok.error());
    // Computed anew from the counts; the SQL score serves only the order.
    i.NPS = contratos::CalcularNPS(i.Detratores, i.Promotores, i.Respostas);
    out.push_back(std::move(i));
  }
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  return out;
}

}  // namespace

std::expected<std::vector<contratos::InquilinoResumo>, pg::Error> InquilinosStore::ListarInquilinos(
    const ctx::Context& c, const std::vector<ProdutoTable>& tabelas,
    const std::optional<std::string>& busca, std::int64_t limite) const {
  return Inquilinos(Leitor(tabelas), c, tabelas, busca, std::nullopt, limite);
}

std::expected<std::vector<contratos::InquilinoSugestao>, pg::Error>
InquilinosStore::SugestoesInquilinos(const ctx::Context& c,
                                     const std::vector<ProdutoTable>& tabelas,
                                     std::int64_t limite) const {
  std::vector<contratos::InquilinoSugestao> out;
  if (tabelas.empty()) return out;
  std::vector<pg::Param> params = NomesDasTabelas(tabelas);
  std::string nomes;
  for (std::size_t k = 1; k <= params.size(); ++k)
    nomes += fmt::format("{}${}", k > 1 ? ", " : "", k);
  // The limit cuts the codes before the names are looked up, so the name subquery runs for at most
  // `limite` tenants.
  const std::string sql = fmt::format(
      "WITH t AS (SELECT DISTINCT inquilino_codigo AS codigo FROM uzonps_resumo_inquilino"
      " WHERE tabela IN ({}) ORDER BY 1 LIMIT ${})"
      " SELECT codigo, {} FROM t ORDER BY 1",
      nomes, params.size() + 1, NomeMaisRecente(tabelas, "t.codigo"));
  // Pushed after the statement is built, whose limit placeholder is params.size() + 1: with three
  // names it is $4, and pushing earlier would make it $5.
  params.emplace_back(limite);
  auto rows = Leitor(tabelas).Query(c, sql, params);
  if (!rows && rows.error().SQLState() == "42P01") return out;
  if (!rows) return std::unexpected(rows.error());
  while (rows->Next()) {
    contratos::InquilinoSugestao s;
    if (auto ok = rows->Scan(s.Codigo, s.Nome); !ok) return std::unexpected(ok.error());
    out.push_back(std::move(s));
  }
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  return out;
}

std::expected<contratos::InquilinoResumo, pg::Error> InquilinosStore::ResumoInquilino(
    const ctx::Context& c, const std::vector<ProdutoTable>& tabelas,
    const std::string& codigo) const {
  auto lista = Inquilinos(Leitor(tabelas), c, tabelas, std::nullopt, codigo, 1);
  if (!lista) return std::unexpected(lista.error());
  // A tenant that is not found is no error: the summary carries its code and no answers.
  if (lista->empty()) return contratos::InquilinoResumo{.Codigo = codigo};
  return std::move(lista->front());
}

std::expected<std::vector<contratos::ProdutoInquilino>, pg::Error> InquilinosStore::MesesInquilino(
    const ctx::Context& c, const std::vector<ProdutoTable>& tabelas, const std::string& codigo,
    std::int64_t meses) const {
  std::vector<contratos::ProdutoInquilino> out;
  if (tabelas.empty()) return out;
  auto comResumo = TabelasComResumo(Leitor(tabelas), c);
  if (!comResumo) return std::unexpected(comResumo.error());
  std::vector<pg::Param> params = NomesDasTabelas(tabelas);
  const std::size_t n = params.size();
  const std::string pMeses = fmt::format("${}", n + 1);
  const std::string pCodigo = fmt::format("${}", n + 2);
  // Counts months back from the current one: 2 in March covers January, February and March.
  params.emplace_back(meses);
  params.emplace_back(codigo);
  std::string sql;
  for (std::size_t k = 0; k < n; ++k) {
    const auto& t = tabelas[k];
    if (!sql.empty()) sql += " UNION ALL ";
    if (comResumo->contains(t.Name())) {
      // HAVING drops months whose counts add up to zero, so that both kinds of branch agree: in
      // the direct count a month without answers forms no group.
      sql += fmt::format(
          "SELECT {0}::int8 AS k, to_char(mes, 'YYYY-MM') AS mes, {1} FROM uzonps_resumo_inquilino"
          " WHERE tabela = ${2} AND inquilino_codigo = {3} AND mes >= {4}::date GROUP BY mes"
          " HAVING sum(total) > 0",
          k, kSomas, k + 1, pCodigo, Inicio(pMeses));
    } else {
      // PostgreSQL refuses a parameter whose type it cannot determine. This branch has the table's
      // name as text in its FROM, so the test on the name's placeholder, which is true for each
      // row, is there to use the parameter and give it a type.
      sql += fmt::format(
          "SELECT {0}::int8, to_char(date_trunc('month', respondido_em), 'YYYY-MM'), {1}"
          " FROM {2} WHERE {3} AND inquilino_codigo = {4} AND respondido_em >= {5}"
          " AND ${6}::text IS NOT NULL GROUP BY 2",
          k, Contagens(), t.Name(), kRespostaValida, pCodigo, Inicio(pMeses), k + 1);
    }
  }
  // Sorting by `k` keeps each product's rows together, which the loop below relies on; YYYY-MM
  // sorts as text in order of time.
  sql += " ORDER BY 1, 2";
  auto rows = Leitor(tabelas).Query(c, sql, params);
  if (!rows && rows.error().SQLState() == "42P01") return out;
  if (!rows) return std::unexpected(rows.error());
  std::int64_t anterior = -1;
  while (rows->Next()) {
    std::int64_t k = 0;
    contratos::NPSMensal m;
    auto ok = rows->Scan(k, m.Mes, m.Detratores, m.Neutros, m.Promotores, m.Total);
    if (!ok) return std::unexpected(ok.error());
    m.NPS = contratos::CalcularNPS(m.Detratores, m.Promotores, m.Total);
    // A change of `k` opens a new product: rows with k = 0, 0, 2 give two entries, and the table
    // at index 1, with no answers, has none. -1 is no index, so the first row opens an entry.
    if (k != anterior) {
      out.push_back({.Produto = tabelas[static_cast<std::size_t>(k)].Produto()});
      anterior = k;
    }
    out.back().Meses.push_back(std::move(m));
  }
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  return out;
}

std::expected<std::vector<contratos::RespostaInquilino>, pg::Error>
InquilinosStore::RespostasInquilino(const ctx::Context& c, const std::vector<ProdutoTable>& tabelas,
                                    const std::string& codigo, std::int64_t pagina,
                                    std::int64_t porPagina) const {
  std::vector<contratos::RespostaInquilino> out;
  if (tabelas.empty()) return out;
  // A page so far out that its offset overflows cannot hold any answer.
  std::int64_t offset = 0;
  std::int64_t ate = 0;
  // Page 3 of 20 gives offset 40 and `ate` 60, the page's end. The subtraction runs only once
  // pagina is known to be at least 1, so it cannot overflow.
  if (pagina < 1 || __builtin_mul_overflow(pagina - 1, porPagina, &offset) ||
      __builtin_add_overflow(offset, porPagina, &ate)) {
    return out;
  }
  const std::string idioma = fmt::format("coalesce(idioma, '{}')", contratos::kIdiomaPadrao);
  // Each table gives its newest rows up to the page's end through its tenant index; the page
  // is cut from their merge.
  std::string partes;
  // Each branch takes `ate` rows and not `porPagina`, because the newest 60 answers may all lie in
  // one table.
  for (std::size_t k = 0; k < tabelas.size(); ++k) {
    if (!partes.empty()) partes += " UNION ALL ";
    partes += fmt::format(
        "(SELECT {0}::int8 AS k, id, respondido_em, pedido_criado_em, inquilino_codigo,"
        " inquilino_nome, usuario_codigo, usuario_nome, usuario_email, usuario_telefone, nota,"
        " justificativa, {1} AS idioma FROM {2} WHERE {3} AND inquilino_codigo = $1"
        " ORDER BY respondido_em DESC NULLS LAST, id DESC LIMIT $2)",
        k, idioma, tabelas[k].Name(), kRespostaValida);
  }
  const std::string sql = fmt::format(
      "SELECT * FROM ({}) x ORDER BY respondido_em DESC NULLS LAST, id DESC LIMIT $3 OFFSET $4",
      partes);
  auto rows = Leitor(tabelas).Query(c, sql, {codigo, ate, porPagina, offset});
  // No branch reads the rollup, so a missing table is passed on as an error here.
  if (!rows) return std::unexpected(rows.error());
  while (rows->Next()) {
    std::int64_t k = 0;
    contratos::RespostaInquilino r;
    auto ok = rows->Scan(k, r.ID, r.RespondidoEm, r.PedidoCriadoEm, r.InquilinoCodigo,
                         r.InquilinoNome, r.UsuarioCodigo, r.UsuarioNome, r.UsuarioEmail,
                         r.UsuarioTelefone, r.Nota, r.Justificativa, r.Idioma);
    if (!ok) return std::unexpected(ok.error());
    r.Produto = tabelas[static_cast<std::size_t>(k)].Produto();
    out.push_back(std::move(r));
  }
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  return out;
}

std::expected<contratos::AcompanhamentosInquilino, pg::Error>
InquilinosStore::AcompanhamentosInquilino(const ctx::Context& c,
                                          const std::vector<ProdutoTable>& tabelas,
                                          const std::string& codigo, std::int64_t limite) const {
  contratos::AcompanhamentosInquilino out;
  if (tabelas.empty()) return out;
  // The code and the limit come first here, so the names start at $3: in the loop, size() + 1 is
  // read before the push and is the number the name is about to get.
  std::vector<pg::Param> params{codigo, limite};
  std::string partes;
  for (std::size_t k = 0; k < tabelas.size(); ++k) {
    if (!partes.empty()) partes += " UNION ALL ";
    partes += fmt::format(
        "SELECT {0}::int8 AS k, r.id, r.nota, a.estado, a.responsavel, a.atualizado_em,"
        " a.atualizado_por FROM (SELECT id, nota FROM {1} WHERE {2} AND inquilino_codigo = $1) r"
        " JOIN uzonps_acompanhamentos a ON a.tabela = ${3} AND a.registro_id = r.id",
        k, tabelas[k].Name(), kRespostaValida, params.size() + 1);
    params.emplace_back(tabelas[k].Name());
  }
  // count(*) OVER () is taken before LIMIT, so each row carries the full number: 50 follow-ups
  // with a limit of 10 give ten rows that say 50. With no rows, Total keeps its initial value. `k`
  // and `id` settle equal timestamps, so that the order does not vary between calls.
  const std::string sql = fmt::format(
      "SELECT *, count(*) OVER () FROM ({}) x ORDER BY atualizado_em DESC, k, id LIMIT $2", partes);
  auto rows = pool_->Query(c, sql, params);
  if (!rows) return std::unexpected(rows.error());
  while (rows->Next()) {
    std::int64_t k = 0;
    contratos::AcompanhamentoInquilino a;
    auto ok = rows->Scan(k, a.ID, a.Nota, a.Estado, a.Responsavel, a.AtualizadoEm, a.AtualizadoPor,
                         out.Total);
    if (!ok) return std::unexpected(ok.error());
    a.Produto = tabelas[static_cast<std::size_t>(k)].Produto();
    out.Lista.push_back(std::move(a));
  }
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  return out;
}

}  // namespace db
