/*
 * Builds and runs the SQL behind the analysis windows, the months, the tenants at risk and the
 * answer export. ResumoAnalise, MesesAnalise and InquilinosEmRisco first ask UsarResumo whether
 * the rollup may stand in for the product table, then put either source under the same outer
 * query, so the code that reads the rows does not depend on the choice. The analysis queries
 * number their parameters alike ($1 table name, $2 months, $3 tenant), which lets them share SQL
 * fragments. Score counts travel as twelve columns in a fixed order and are read back by position.
 * The export works apart from these: a reader thread pages through the table and a bounded queue
 * hands its chunks to the calling thread.
 */
#include "internal/db/analise_store.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "internal/contratos/config_produto.hpp"
#include "internal/contratos/idioma.hpp"
#include "internal/db/acompanhamento_sql.hpp"
#include "internal/db/config_produto.hpp"
#include "internal/db/grupo_nps_sql.hpp"
#include "internal/db/resumo.hpp"
#include "internal/db/tabela_produto.hpp"
#include "lib/pg/pool.hpp"

namespace db {

namespace {

constexpr std::string_view kValida = kRespostaValida;
// Parameter $3 of the period queries: one tenant's code, or NULL for all of them.
constexpr std::string_view kInquilino = "($3::text IS NULL OR inquilino_codigo = $3)";
// The first instant of the period, in the session's time zone; $2 is the count of months.
constexpr std::string_view kInicio =
    "ini AS (SELECT date_trunc('month', now()) - $2::int * interval '1 month' AS ini)";

// Over n0 (no score), n1 to n10 and nz (a 0), the rollup's columns.
std::string Lista(std::string_view pattern) {
  // Lista("n{0}") gives "n0, n1, ..., n10, nz". The pattern is formatted with integers and once
  // with the text "z", so a number-only format such as {0:d} would throw at run time.
  std::string out;
  for (int k = 0; k <= 10; ++k) {
    if (k > 0) out += ", ";
    out += fmt::format(fmt::runtime(pattern), k);
  }
  return out + ", " + fmt::format(fmt::runtime(pattern), "z");
}

// Answers by score, as aggregates over product-table rows.
std::string ContarNotas() {
  // The missing score needs its own IS NULL test, since `nota = NULL` matches no row; that takes
  // the name n0, and a real 0 therefore goes to nz.
  std::string out = "count(*) FILTER (WHERE nota IS NULL) AS n0";
  for (int k = 1; k <= 10; ++k)
    out += fmt::format(", count(*) FILTER (WHERE nota = {0}) AS n{0}", k);
  return out + ", count(*) FILTER (WHERE nota = 0) AS nz";
}

// Per day from `desde` (a date expression) on: pedidos, respondidos and n0..n10, nz, from the
// rollup or from the table.
std::string Dias(std::string_view t, bool resumo, std::string_view desde) {
  // The rollup is summed over all tenants, so `$3::text IS NULL` makes this branch give no rows
  // for a tenant instead of everybody's numbers. It also keeps $3 in the statement: PostgreSQL
  // refuses a call that binds more parameters than the text mentions.
  if (resumo) {
    return fmt::format(
        "SELECT dia, sum(pedidos)::int8 AS pedidos, sum(respondidos)::int8 AS respondidos, {}"
        " FROM uzonps_resumo_dia WHERE tabela = $1 AND $3::text IS NULL AND dia >= {}"
        " GROUP BY dia",
        Lista("sum(n{0})::int8 AS n{0}"), desde);
  }
  // Two passes over the table, each with zeros in the other's columns, because a request counts on
  // the day it was created and a score on the day it was given. A request created on 31 January
  // and answered on 2 February adds to pedidos and respondidos on 31 January and to its score
  // column on 2 February. `$1::text IS NOT NULL` is there only to keep $1 in the statement.
  return fmt::format(
      "SELECT dia, sum(pedidos)::int8 AS pedidos, sum(respondidos)::int8 AS respondidos, {0}"
      " FROM (SELECT pedido_criado_em::date AS dia, count(*) AS pedidos,"
      " count(*) FILTER (WHERE status='respondido' AND valida) AS respondidos, {1}"
      " FROM {2} WHERE pedido_criado_em >= ({3})::timestamptz AND {4} AND $1::text IS NOT NULL"
      " GROUP BY 1"
      " UNION ALL SELECT respondido_em::date, 0, 0, {5} FROM {2}"
      " WHERE {6} AND respondido_em >= ({3})::timestamptz AND {4} GROUP BY 1) x GROUP BY dia",
      Lista("sum(n{0})::int8 AS n{0}"), Lista("0::int8 AS n{0}"), t, desde, kInquilino,
      ContarNotas(), kValida);
}

// Decides the source once per call, before any SQL is built; a failed zone check is an error for
// the caller, not a reason to read the table.
std::expected<bool, pg::Error> UsarResumo(const AnaliseStore& store, const ctx::Context& c,
                                          const ProdutoTable& tabela,
                                          const std::optional<std::string>& inquilino) {
  if (inquilino) return false;
  return store.ResumoNaZonaDaSessao(c, tabela);
}

// For rows that hold nothing but the twelve counts, in the order Lista writes them: n0 to n10,
// then nz into Zero. A change of that order must be made here and in MesesAnalise, which scans its
// own row.
std::expected<void, pg::Error> LerNotas(pg::Rows& rows, contratos::ContagemNotas& n) {
  return rows.Scan(n.N[0], n.N[1], n.N[2], n.N[3], n.N[4], n.N[5], n.N[6], n.N[7], n.N[8], n.N[9],
                   n.N[10], n.Zero);
}

}  // namespace

// Compares the zone noted for the table's rollup with the session's. Days cut in another zone
// cannot be reused: 01:00 UTC on 1 March is still the last day of February three hours to the
// west. The coalesce turns a table without an entry into false, so Scan gets its one row either
// way.
std::expected<bool, pg::Error> AnaliseStore::ResumoNaZonaDaSessao(
    const ctx::Context& c, const ProdutoTable& tabela) const {
  bool ok = false;
  auto r = Leitor(tabela)
               .QueryRow(c,
                         "SELECT coalesce((SELECT zona = current_setting('TimeZone')"
                         " FROM uzonps_resumo_tabela WHERE tabela = $1), false)",
                         {tabela.Name()})
               .Scan(ok);
  // A database where no panel view has added the rollup yet has no registry either.
  if (!r && r.error().SQLState() == "42P01") return false;
  // 42P01 is PostgreSQL's undefined_table; any other failure is reported rather than taken as "no
  // rollup".
  if (!r) return std::unexpected(r.error());
  return ok;
}

// One query returns a row per window, ordered by j, and a second one reads the product's scale. On
// 15 May at 10:00, window 2 runs from 16 March 10:00 to 15 April 10:00: `dias` supplies 17 March
// to 14 April, and the table supplies 16 March from 10:00 and 15 April until 10:00.
std::expected<contratos::ResumoAnalise, pg::Error> AnaliseStore::ResumoAnalise(
    const ctx::Context& c, const ProdutoTable& tabela, std::int64_t meses,
    const std::optional<std::string>& inquilino) const {
  auto resumo = UsarResumo(*this, c, tabela, inquilino);
  if (!resumo) return std::unexpected(resumo.error());
  const std::string& t = tabela.Name();
  // A window [a, b) counts the rollup's whole days strictly inside it and reads the table for
  // the part of its first and of its last day that it covers.
  const std::string sql = fmt::format(
      "WITH {0}, dias AS ({1}),"
      " janelas AS (SELECT 1 AS j, now() - interval '30 days' AS a, 'infinity'::timestamptz AS b"
      " UNION ALL SELECT 2, now() - interval '60 days', now() - interval '30 days'"
      " UNION ALL SELECT 3, ini, 'infinity'::timestamptz FROM ini"
      " UNION ALL SELECT 4, ini - $2::int * interval '1 month', now() - $2::int * interval "
      "'1 month' FROM ini)"
      " SELECT {2} FROM janelas j CROSS JOIN LATERAL ("
      " SELECT {3} FROM dias WHERE dia > j.a::date AND dia < j.b::date"
      " UNION ALL SELECT {4} FROM {5} WHERE {6} AND {7} AND respondido_em >= j.a"
      " AND respondido_em < least(j.b, (j.a::date + 1)::timestamptz)"
      " UNION ALL SELECT {4} FROM {5} WHERE {6} AND {7} AND j.b::date > j.a::date"
      " AND respondido_em >= j.b::date::timestamptz AND respondido_em < j.b"
      ") x GROUP BY j.j ORDER BY j.j",
      kInicio,
      Dias(t, *resumo,
           "(SELECT least(now() - interval '60 days', ini - $2::int * interval '1 month')"
           " FROM ini)::date"),
      Lista("coalesce(sum(x.n{0}), 0)::int8"), Lista("n{0}"), ContarNotas(), t, kValida,
      kInquilino);
  // A window without answers still gives its row of zeros, because the table branches are
  // aggregates without GROUP BY and so yield one row each. The `least` and the `j.b::date >
  // j.a::date` test keep a window that begins and ends on one day from being counted twice, and a
  // window open to infinity gets nothing from the last branch.
  auto rows = Leitor(tabela).Query(c, sql, {tabela.Name(), meses, inquilino});
  if (!rows) return std::unexpected(rows.error());
  contratos::ResumoAnalise out;
  std::string escala;
  if (auto ok = pool_->QueryRow(c, EscalaSQL(), {tabela.Produto()}).Scan(escala); !ok) {
    return std::unexpected(ok.error());
  }
  out.ZeroADez = escala == contratos::kEscala0a10;
  // The order must be that of j in `janelas`, 1 to 4, since the rows carry no window number.
  contratos::ContagemNotas* janelas[] = {&out.Ultimos30, &out.Anteriores30, &out.Periodo,
                                         &out.PeriodoAnterior};
  for (auto* j : janelas) {
    if (!rows->Next()) break;
    if (auto ok = LerNotas(*rows, *j); !ok) return std::unexpected(ok.error());
  }
  // Next gives false at the end and on a failure alike; only Err tells them apart, so without this
  // check a broken read would pass as zeros.
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  return out;
}

std::expected<std::int64_t, pg::Error> AnaliseStore::NotasSemEnvio(
    const ctx::Context& c, const ProdutoTable& tabela, std::int64_t meses,
    const std::optional<std::string>& inquilino) const {
  // Read from the product table with or without a tenant. $1 is bound merely to keep the numbering
  // that kInicio and kInquilino expect.
  std::int64_t n = 0;
  auto ok = Leitor(tabela)
                .QueryRow(c,
                          fmt::format("WITH {} SELECT count(*) FROM {} WHERE {} AND {}"
                                      " AND pedido_criado_em >= (SELECT ini FROM ini)"
                                      " AND $1::text IS NOT NULL",
                                      kInicio, tabela.Name(), kNotaSemEnvio, kInquilino),
                          {tabela.Name(), meses, inquilino})
                .Scan(n);
  if (!ok) return std::unexpected(ok.error());
  return n;
}

// Sums the days into months and joins them onto a generated series of months, so that a month
// without rows appears with zeros. The series includes both ends: with `meses` 3 in May it gives
// February, March, April and May, four rows.
std::expected<std::vector<contratos::MesAnalise>, pg::Error> AnaliseStore::MesesAnalise(
    const ctx::Context& c, const ProdutoTable& tabela, std::int64_t meses,
    const std::optional<std::string>& inquilino) const {
  auto resumo = UsarResumo(*this, c, tabela, inquilino);
  if (!resumo) return std::unexpected(resumo.error());
  // `ini` is the first instant of a month, so the daily source starts on a month boundary and the
  // first month is whole.
  const std::string sql = fmt::format(
      "WITH {0}, dias AS ({1}),"
      " por_mes AS (SELECT date_trunc('month', dia::timestamp)::date AS mes,"
      " sum(pedidos)::int8 AS pedidos, sum(respondidos)::int8 AS respondidos, {2}"
      " FROM dias GROUP BY 1)"
      " SELECT to_char(m, 'YYYY-MM'), coalesce(pedidos, 0), coalesce(respondidos, 0), {3}"
      " FROM generate_series((SELECT ini FROM ini), date_trunc('month', now()),"
      " interval '1 month') m LEFT JOIN por_mes ON por_mes.mes = m::date ORDER BY m",
      kInicio, Dias(tabela.Name(), *resumo, "(SELECT ini FROM ini)::date"),
      Lista("sum(n{0})::int8 AS n{0}"), Lista("coalesce(n{0}, 0)"));
  auto rows = Leitor(tabela).Query(c, sql, {tabela.Name(), meses, inquilino});
  if (!rows) return std::unexpected(rows.error());
  std::vector<contratos::MesAnalise> out;
  while (rows->Next()) {
    contratos::MesAnalise m;
    auto& n = m.Notas.N;
    auto ok = rows->Scan(m.Mes, m.Pedidos, m.Respondidos, n[0], n[1], n[2], n[3], n[4], n[5], n[6],
                         n[7], n[8], n[9], n[10], m.Notas.Zero);
    if (!ok) return std::unexpected(ok.error());
    out.push_back(std::move(m));
  }
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  return out;
}

std::expected<std::vector<contratos::InquilinoRisco>, pg::Error> AnaliseStore::InquilinosEmRisco(
    const ctx::Context& c, const ProdutoTable& tabela, std::int64_t meses,
    const std::optional<std::string>& inquilino, std::int64_t limite, std::int64_t minimo) const {
  auto resumo = UsarResumo(*this, c, tabela, inquilino);
  if (!resumo) return std::unexpected(resumo.error());
  const std::string& t = tabela.Name();
  // Both sources give the same columns (codigo, d, n, p, total) and apply the minimum $5
  // themselves. The rollup used here is kept by month, which is exact because the period starts on
  // the first of a month.
  const std::string grupos =
      *resumo
          ? std::string(
                "SELECT inquilino_codigo AS codigo, sum(detratores)::int8 AS d,"
                " sum(neutros)::int8 AS n, sum(promotores)::int8 AS p, sum(total)::int8 AS total"
                " FROM uzonps_resumo_inquilino WHERE tabela = $1 AND $3::text IS NULL"
                " AND mes >= (SELECT ini FROM ini)::date GROUP BY 1 HAVING sum(total) >= $5::int8")
          : fmt::format(
                "SELECT inquilino_codigo AS codigo, count(*) FILTER (WHERE {3}) AS d,"
                " count(*) FILTER (WHERE {4}) AS n, count(*) FILTER (WHERE {5}) AS p,"
                " count(*) AS total"
                " FROM {0} WHERE {1} AND respondido_em >= (SELECT ini FROM ini) AND {2}"
                " AND $1::text IS NOT NULL GROUP BY 1 HAVING count(*) >= $5::int8",
                t, kValida, kInquilino, NotaNoGrupo(contratos::GrupoNPS::kDetrator),
                NotaNoGrupo(contratos::GrupoNPS::kNeutro),
                NotaNoGrupo(contratos::GrupoNPS::kPromotor));
  // The same rounding as CalcularNPS, so that the order matches the numbers shown.
  constexpr std::string_view nps = "floor(p::float8 / total * 100 - d::float8 / total * 100 + 0.5)";
  // With 1 promoter and 2 detractors in 3 answers, nps is floor(33.33 - 66.67 + 0.5) = -33. The
  // limit is applied in `top`, so the latest name and date are looked up only for the tenants
  // kept. The LEFT JOIN keeps a tenant whose answers all lack a date, with an empty name, and the
  // order is repeated at the end because a join does not promise to preserve it.
  const std::string sql = fmt::format(
      "WITH {0}, g AS ({1}),"
      " top AS (SELECT *, {2} AS nps FROM g ORDER BY {2}, total DESC, codigo LIMIT $4)"
      " SELECT top.codigo, coalesce(u.inquilino_nome, ''), top.d, top.n, top.p, top.total,"
      " u.respondido_em FROM top LEFT JOIN LATERAL (SELECT inquilino_nome, respondido_em"
      " FROM {3} WHERE {4} AND inquilino_codigo = top.codigo AND respondido_em IS NOT NULL"
      " ORDER BY respondido_em DESC NULLS LAST, id DESC LIMIT 1) u ON true"
      " ORDER BY top.nps, top.total DESC, top.codigo",
      kInicio, grupos, nps, t, kValida);
  auto rows = Leitor(tabela).Query(c, sql, {tabela.Name(), meses, inquilino, limite, minimo});
  if (!rows) return std::unexpected(rows.error());
  std::vector<contratos::InquilinoRisco> out;
  while (rows->Next()) {
    contratos::InquilinoRisco i;
    auto ok =
        rows->Scan(i.Codigo, i.Nome, i.Detratores, i.Neutros, i.Promotores, i.Respostas, i.Ultima);
    if (!ok) return std::unexpected(ok.error());
    i.NPS = contratos::CalcularNPS(i.Detratores, i.Promotores, i.Respostas);
    out.push_back(std::move(i));
  }
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  return out;
}

// Reads the dated answers first, then the undated ones. `linha` runs on the calling thread but
// `contexto` on the reader thread, so it must be callable from there. `lote` must be above zero,
// since a chunk shorter than `lote` is what ends each pass.
std::expected<void, pg::Error> AnaliseStore::LerRespostasCSV(
    const std::function<ctx::Context()>& contexto, const ProdutoTable& tabela,
    const contratos::FiltroCSV& filtro, std::int64_t lote,
    const std::function<bool(const contratos::RespostaCSV&)>& linha) const {
  // Chosen here, on the caller's thread, whose RegistroLeitura notes it: the chunks are read on
  // another, and one export reads from one place.
  pg::Pool& origem = Leitor(tabela);
  std::string grupos;
  // The two filters add up: when both are set, an answer must meet both.
  if (filtro.SomenteNotasBaixas) grupos += " AND " + NotaNoGrupo(contratos::GrupoNPS::kDetrator);
  if (filtro.Grupo) grupos += " AND " + NotaNoGrupo(*filtro.Grupo);
  // $1 is the tenant and the last three parameters of each query the language, the follow-up
  // state and the table's name.
  auto base = [&](int idioma) {
    // `idioma` is the number of the language parameter, and the state and table name follow it:
    // base(7) uses $7, $8 and $9, base(4) uses $4, $5 and $6. An answer without a language is
    // shown and filtered as the default one.
    return fmt::format(
        "SELECT id, respondido_em, pedido_criado_em, nota, usuario_nome, usuario_codigo,"
        " inquilino_nome, inquilino_codigo, usuario_email, usuario_telefone, justificativa,"
        " coalesce(idioma, '{0}') FROM {1} WHERE {2}{3}"
        " AND ($1::text IS NULL OR inquilino_codigo = $1)"
        " AND (${4}::text IS NULL OR coalesce(idioma, '{0}') = ${4}) AND {5}",
        contratos::kIdiomaPadrao, tabela.Name(), kValida, grupos, idioma,
        NoEstado(fmt::format("${}::text", idioma + 2), "id", fmt::format("${}::text", idioma + 1)));
  };
  // Days are the panel's: calendar days in the session's zone, both bounds inclusive.
  const std::string comData =
      base(7) +
      " AND respondido_em IS NOT NULL"
      " AND ($2::date IS NULL OR respondido_em >= $2::date::timestamptz)"
      " AND ($3::date IS NULL OR respondido_em < ($3::date + 1)::timestamptz)"
      " AND ($4::int8 IS NULL OR (respondido_em, id) <"
      " ('epoch'::timestamptz + $4::int8 * interval '1 microsecond', $5::uuid))"
      " ORDER BY respondido_em DESC NULLS LAST, id DESC LIMIT $6";
  const std::string semData = base(4) +
                              " AND respondido_em IS NULL AND ($2::uuid IS NULL OR id < $2::uuid)"
                              // The answer index's own order (its NULL part, by id): ordered by
                              // id alone, the planner walks the primary key over every row.
                              " ORDER BY respondido_em DESC NULLS LAST, id DESC LIMIT $3";

  // A reader thread runs the chunk queries while this thread hands the previous chunk's rows
  // to `linha`, at most two chunks ahead, so that the database and the writing overlap and
  // memory stays bounded by three chunks.
  struct Lote {
    std::vector<contratos::RespostaCSV> linhas{};
    std::optional<pg::Error> erro{};
    bool fim = false;
  };
  // `mu` guards `fila` and `parar`. The one condition variable serves both sides, the reader
  // waiting for room and the consumer waiting for a chunk, hence notify_all.
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Lote> fila;
  bool parar = false;

  // Blocks while two chunks wait. Once `parar` is set it drops the chunk and returns false, which
  // ends the reader.
  auto entregar = [&](Lote pedaco) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return parar || fila.size() < 2; });
    if (parar) return false;
    fila.push_back(std::move(pedaco));
    cv.notify_all();
    return true;
  };
  // One chunk: false when the reading ends (an error, the last chunk, or the consumer
  // stopped).
  auto lerLote = [&](const std::string& sql, const std::vector<pg::Param>& params,
                     contratos::RespostaCSV& ultima) -> std::optional<std::int64_t> {
    auto rows = origem.Query(contexto(), sql, params);
    Lote pedaco;
    if (!rows) {
      pedaco.erro = rows.error();
      entregar(std::move(pedaco));
      return std::nullopt;
    }
    pedaco.linhas.reserve(static_cast<std::size_t>(lote));
    while (rows->Next()) {
      contratos::RespostaCSV& r = pedaco.linhas.emplace_back();
      auto ok = rows->Scan(r.ID, r.RespondidoEm, r.PedidoCriadoEm, r.Nota, r.UsuarioNome,
                           r.UsuarioCodigo, r.InquilinoNome, r.InquilinoCodigo, r.UsuarioEmail,
                           r.UsuarioTelefone, r.Justificativa, r.Idioma);
      if (!ok) {
        pedaco.erro = ok.error();
        entregar(std::move(pedaco));
        return std::nullopt;
      }
    }
    if (auto ok = rows->Err(); !ok) {
      pedaco.erro = ok.error();
      entregar(std::move(pedaco));
      return std::nullopt;
    }
    const auto n = static_cast<std::int64_t>(pedaco.linhas.size());
    // Copied before the chunk is moved into the queue, because the next query continues from this
    // row. An empty chunk leaves `ultima` as it was.
    if (n > 0) ultima = pedaco.linhas.back();
    if (!entregar(std::move(pedaco))) return std::nullopt;
    return n;
  };
  auto leitor = [&] {
    contratos::RespostaCSV ultima;
    std::optional<std::int64_t> depoisDe;  // microseconds since 1970 of the last row read
    std::optional<std::string> depoisDeID;
    for (;;) {
      auto n = lerLote(comData,
                       {filtro.Inquilino, filtro.Desde, filtro.Ate, depoisDe, depoisDeID, lote,
                        filtro.Idioma, filtro.Estado, tabela.Name()},
                       ultima);
      if (!n) return;
      // With `lote` 1000 and 2000 matching rows, the second chunk is full, so a third query runs
      // and finds none.
      if (*n < lote) break;
      // PostgreSQL keeps timestamps to the microsecond, so the position goes back without loss.
      // Together with the id it continues correctly among answers given at the same instant.
      depoisDe = std::chrono::duration_cast<std::chrono::microseconds>(
                     ultima.RespondidoEm.value_or(pg::Timestamp{}).time_since_epoch())
                     .count();
      depoisDeID = ultima.ID;
    }
    if (!filtro.Desde && !filtro.Ate) {
      // It still holds the id of the last dated answer; left in place, it would skip the undated
      // answers with higher ids.
      depoisDeID.reset();
      for (;;) {
        auto n = lerLote(
            semData,
            {filtro.Inquilino, depoisDeID, lote, filtro.Idioma, filtro.Estado, tabela.Name()},
            ultima);
        if (!n) return;
        if (*n < lote) break;
        depoisDeID = ultima.ID;
      }
    }
    // The consumer waits without a time limit, so the reader must end with a chunk that carries
    // `fim` or `erro`, unless the consumer itself has stopped.
    entregar(Lote{.fim = true});
  };

  std::expected<void, pg::Error> resultado;
  {
    std::jthread thread(leitor);
    for (bool seguir = true; seguir;) {
      Lote pedaco;
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return !fila.empty(); });
        pedaco = std::move(fila.front());
        fila.pop_front();
        cv.notify_all();
      }
      // Runs outside the lock, so that the reader can queue the next chunk while these rows are
      // written.
      for (const auto& r : pedaco.linhas) {
        // A stop asked for by `linha` is not an error: `resultado` stays a success unless this
        // same chunk carries one.
        if (!linha(r)) {
          seguir = false;
          break;
        }
      }
      if (pedaco.erro) resultado = std::unexpected(*pedaco.erro);
      if (pedaco.erro || pedaco.fim) seguir = false;
    }
    // Wakes a reader blocked on a full queue. This lock is declared after the thread and so is
    // released before the jthread joins; held during the join, it would keep the reader from ever
    // leaving `entregar`.
    std::lock_guard lock(mu);
    parar = true;
    cv.notify_all();
  }
  return resultado;
}

}  // namespace db
