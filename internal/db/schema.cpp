#include "internal/db/schema.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "internal/db/recusas_gatilhos.hpp"
#include "internal/db/resumo.hpp"
#include "internal/db/tabela_produto.hpp"

namespace db {

namespace {

// One row when the table exists in the current schema, telling whether its four later-added
// columns and both index names exist too; no row when there is no such table. Reads only the
// catalogs, so it waits for no lock on the table.
constexpr std::string_view kProbeComplete = R"(SELECT
  (SELECT count(*) FROM pg_catalog.pg_attribute a
   WHERE a.attrelid = t.oid AND a.attnum > 0 AND NOT a.attisdropped
     AND a.attname IN ('usuario_codigo', 'produto_nome', 'ip_real', 'idioma')) = 4
  AND (SELECT count(*) FROM pg_catalog.pg_class i
       WHERE i.relnamespace = t.relnamespace AND i.relname IN ($2, $3)) = 2)";

constexpr std::string_view kProbeTable = R"(
FROM pg_catalog.pg_class t
JOIN pg_catalog.pg_namespace n ON n.oid = t.relnamespace
WHERE n.nspname = current_schema() AND t.relname = $1 AND t.relkind IN ('r', 'p'))";

// The panel's probe also asks for the reports' five indexes, the table's four rollup
// triggers, made in this session's time zone, the four triggers that announce changes to
// refusals (recusas_gatilhos.hpp), the rollup tables with the column of the 0 (whose trigger
// functions were made with it), and a score CHECK that takes the 0.
constexpr std::string_view kProbeResumo = R"(
  AND (SELECT count(*) FROM pg_catalog.pg_class i
       WHERE i.relnamespace = t.relnamespace AND i.relname IN ($4, $5, $6, $11, $12)) = 5
  AND (SELECT count(*) FROM pg_catalog.pg_trigger g
       WHERE g.tgrelid = t.oid AND g.tgname IN ($7, $8, $9, $10)
         AND (g.tgnargs = 0 OR g.tgargs = {0})) = 4
  AND (SELECT count(*) FROM pg_catalog.pg_trigger g
       WHERE g.tgrelid = t.oid AND g.tgname IN ($13, $14, $15, $16)) = 4
  AND to_regclass('uzonps_resumo_dia') IS NOT NULL
  AND to_regclass('uzonps_resumo_inquilino') IS NOT NULL
  AND to_regclass('uzonps_resumo_tabela') IS NOT NULL
  AND EXISTS (SELECT 1 FROM pg_catalog.pg_attribute a
              WHERE a.attrelid = to_regclass('uzonps_resumo_dia') AND a.attname = 'nz'
                AND NOT a.attisdropped)
  AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_constraint k
                  WHERE k.conrelid = t.oid AND k.contype = 'c' AND {1}))";

std::string CreationScript(std::string_view t) {
  return TabelaScript(t) + ResumoScript(t) + RecusasScript(t);
}

// Another session created the same table, its row type, an index or the extension at the
// same moment.
bool LostCreationRace(const pg::Error& err) {
  const std::string& s = err.SQLState();
  return s == "23505" || s == "42P07" || s == "42710";
}

}  // namespace

std::expected<void, pg::Error> EnsurePgcrypto(const ctx::Context& ctx, pg::Pool& pool) {
  constexpr std::string_view kCreate = "CREATE EXTENSION IF NOT EXISTS pgcrypto";
  auto created = pool.Exec(ctx, kCreate);
  if (!created && LostCreationRace(created.error())) created = pool.Exec(ctx, kCreate);
  return created;
}

std::expected<bool, pg::Error> EnsureConfiguracaoBusca(const ctx::Context& ctx, pg::Pool& pool) {
  const std::string script =
      "DO $d$\nBEGIN\n  PERFORM pg_advisory_xact_lock(hashtext('uzonps_resumo'));\n" +
      ConfiguracaoBuscaScript() + "END $d$";
  if (auto ok = pool.Exec(ctx, script); !ok) return std::unexpected(ok.error());
  bool comFormas = false;
  if (auto ok = pool.QueryRow(ctx, ConfiguracaoComFormasSQL()).Scan(comFormas); !ok) {
    return std::unexpected(ok.error());
  }
  return comFormas;
}

namespace {

pg::Statement ProbeStatement(const std::string& table) {
  return {
      std::string(kProbeComplete) + std::string(kProbeTable),
      {table, NomeArmazenado(RespRecenteIndex(table)), NomeArmazenado(PedidoAbertoIndex(table))}};
}

pg::Statement ProbeResumoStatement(const std::string& table) {
  return {std::string(kProbeComplete) +
              fmt::format(kProbeResumo, kArgumentoZona, kCheckNotaAntigo) +
              std::string(kProbeTable),
          {table, NomeArmazenado(RespRecenteIndex(table)), NomeArmazenado(PedidoAbertoIndex(table)),
           IndiceRespostas(table), IndiceInquilinoRespostas(table), IndiceInquilinoPedidos(table),
           kTriggerInserir, kTriggerAlterar, kTriggerApagar, kTriggerTruncar,
           IndiceComentarios(table), IndiceSemEnvio(table), kTriggerRecusasAlterar,
           kTriggerRecusasApagar, kTriggerRecusasTruncar, kTriggerRecusasInserir}};
}

enum class Found { kNoTable, kIncomplete, kComplete };

std::expected<Found, pg::Error> Probed(const pg::Row& probe) {
  bool complete = false;
  auto ok = probe.Scan(complete);
  if (ok) return complete ? Found::kComplete : Found::kIncomplete;
  if (ok.error().Is(pg::ErrNoRows)) return Found::kNoTable;
  return std::unexpected(ok.error());
}

std::expected<Found, pg::Error> Probe(
    const ctx::Context& ctx, pg::Pool& pool, const std::string& table,
    pg::Statement (*statement)(const std::string&) = ProbeStatement) {
  const pg::Statement probe = statement(table);
  return Probed(pool.QueryRow(ctx, probe.sql, probe.params));
}

// The creation script after "SET LOCAL lock_timeout", which holds for its one transaction: a
// lock it cannot take within `espera` fails the script (SQLSTATE 55P03) instead of queueing,
// and so instead of keeping every later reader and writer of the table queued behind it.
std::string ScriptComEspera(const std::string& table, std::chrono::milliseconds espera) {
  return fmt::format("SET LOCAL lock_timeout = '{}ms';\n{}", espera.count(), CreationScript(table));
}

std::expected<void, pg::Error> Create(const ctx::Context& ctx, pg::Pool& pool,
                                      const std::string& table, std::chrono::milliseconds espera) {
  const std::string script = ScriptComEspera(table, espera);
  auto created = pool.Exec(ctx, script);
  if (!created && LostCreationRace(created.error())) created = pool.Exec(ctx, script);
  return created;
}

// Probes with `statement` and runs the creation script when the probe finds anything missing.
std::expected<void, pg::Error> EnsureWith(const ctx::Context& ctx, pg::Pool& pool,
                                          std::string_view tableName,
                                          pg::Statement (*statement)(const std::string&)) {
  if (!TableNameValido(tableName)) return std::unexpected(ErrNomeTabelaInvalido);
  const std::string table(tableName);
  auto found = Probe(ctx, pool, table, statement);
  if (!found) return std::unexpected(found.error());
  if (*found == Found::kComplete) return {};
  return Create(ctx, pool, table, kEsperaTravaMigracao);
}

}  // namespace

std::expected<void, pg::Error> EnsureNPSTable(const ctx::Context& ctx, pg::Pool& pool,
                                              std::string_view tableName) {
  return EnsureWith(ctx, pool, tableName, ProbeStatement);
}

std::expected<void, pg::Error> EnsurePainelNPSTable(const ctx::Context& ctx, pg::Pool& pool,
                                                    std::string_view tableName) {
  return EnsureWith(ctx, pool, tableName, ProbeResumoStatement);
}

std::expected<bool, pg::Error> EnsureExistingNPSTable(const ctx::Context& ctx, pg::Pool& pool,
                                                      std::string_view tableName) {
  if (!TableNameValido(tableName)) return std::unexpected(ErrNomeTabelaInvalido);
  const std::string table(tableName);
  auto found = Probe(ctx, pool, table);
  if (!found) return std::unexpected(found.error());
  return *found != Found::kNoTable;
}

std::expected<std::vector<pg::Row>, pg::Error> EnsureNPSTableThen(
    const ctx::Context& ctx, pg::Pool& pool, std::string_view tableName,
    std::vector<pg::Statement> stmts) {
  if (!TableNameValido(tableName)) return std::unexpected(ErrNomeTabelaInvalido);
  const std::string table(tableName);
  stmts.insert(stmts.begin(), ProbeStatement(table));
  std::vector<pg::Row> rows = pool.QueryRows(ctx, stmts);
  auto found = Probed(rows.front());
  if (!found) return std::unexpected(found.error());
  rows.erase(rows.begin());
  if (*found == Found::kComplete) return rows;
  // An existing table that lacks something is left as it is: upgrading it here would wait for
  // its lock behind any reader (a pg_dump) and keep its other requests queued behind that. When
  // every statement ran all the same (only an index was missing), their outcomes are real and
  // committed and stand; otherwise the batch was rolled back whole.
  if (*found == Found::kIncomplete) {
    const bool ran =
        std::ranges::all_of(rows, [](const pg::Row& r) { return r.Ran().has_value(); });
    if (ran) return rows;
    return std::unexpected(pg::Error(ErrTabelaDesatualizada));
  }
  // Another session's table, committed after the probe and before the statements (while they
  // waited for a lock), took them whole: their outcomes are committed and stand. Running them
  // again would find what they wrote (a survey request would refuse its own new row).
  if (std::ranges::all_of(rows, [](const pg::Row& r) { return r.Ran().has_value(); })) {
    return rows;
  }
  // A new table locks nothing that others use; it runs the batch again once made.
  if (auto created = Create(ctx, pool, table, kEsperaTravaPedido); !created) {
    return std::unexpected(created.error());
  }
  stmts.erase(stmts.begin());
  return pool.QueryRows(ctx, stmts);
}

std::expected<bool, pg::Error> UpgradeNPSTable(const ctx::Context& ctx, pg::Pool& pool,
                                               std::string_view tableName,
                                               std::chrono::milliseconds espera) {
  if (!TableNameValido(tableName)) return std::unexpected(ErrNomeTabelaInvalido);
  const std::string table(tableName);
  auto lease = pool.Acquire(ctx);
  if (!lease) return std::unexpected(lease.error());
  pg::Conn& conn = **lease;
  auto upgrade = [&]() -> std::expected<bool, pg::Error> {
    // Instances starting together take turns per table: the second waits for the first's
    // upgrade, not for a lock timeout, and then finds nothing to do.
    if (auto ok = conn.Exec(ctx, "SELECT pg_advisory_xact_lock(hashtextextended($1, 0))",
                            {"uzonps_migracao|" + table});
        !ok) {
      return std::unexpected(ok.error());
    }
    const pg::Statement probe = ProbeResumoStatement(table);
    auto found = Probed(conn.QueryRow(ctx, probe.sql, probe.params));
    if (!found) return std::unexpected(found.error());
    if (*found != Found::kIncomplete) return false;
    if (auto ok = conn.Exec(ctx, ScriptComEspera(table, espera)); !ok) {
      return std::unexpected(ok.error());
    }
    return true;
  };
  if (auto ok = conn.Exec(ctx, "BEGIN"); !ok) return std::unexpected(ok.error());
  auto changed = upgrade();
  if (changed) {
    if (auto ok = conn.Exec(ctx, "COMMIT"); !ok) return std::unexpected(ok.error());
    return changed;
  }
  // A connection left inside the transaction (this failed too) is dropped by the pool.
  (void)conn.Exec(ctx, "ROLLBACK");
  return changed;
}

}  // namespace db
