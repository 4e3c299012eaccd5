#pragma once
// The product-table schema: making a product table, and what the panel's reports read, exist.
// Only the stores (internal/db/*_store.cpp), start-up and their tests call these; a table name is
// written into statement text only after TableNameValido (produto.hpp) has accepted it.
//
// Nothing here keeps state: every function may be called from any thread at once.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "internal/db/produto.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"
#include "lib/pg/pool.hpp"

namespace db {

// The longest a schema change of a product table waits for a lock (lock_timeout) before it
// fails with SQLSTATE 55P03: creating a new product's table in a survey request, and any other
// change (the start-up upgrade, a panel view, a personal-data request). A change that queues for
// a table's lock keeps every later reader and writer of that table queued behind it. A new
// table waits only for the rollup's shared objects, which each creation holds for its own few
// tens of milliseconds: new products arriving together queue there, so their wait is longer.
inline constexpr std::chrono::milliseconds kEsperaTravaPedido{2000};
inline constexpr std::chrono::milliseconds kEsperaTravaMigracao{1000};

// What a survey request answers for a product whose table exists but lacks a column it writes
// (see EnsureNPSTableThen): the upgrade belongs to start-up (UpgradeNPSTable).
inline const errors::Error ErrTabelaDesatualizada =
    errors::Error::Sentinel("tabela do produto desatualizada");

// Runs "CREATE EXTENSION IF NOT EXISTS pgcrypto" (it supplies gen_random_uuid()). Instances
// that start together on a new database race to create it; the loser (SQLSTATE 23505 or
// 42710) runs the statement once more, and then finds the extension there.
std::expected<void, pg::Error> EnsurePgcrypto(const ctx::Context& ctx, pg::Pool& pool);

// Makes the product table `tableName` and its two indexes exist with every column. A name
// that TableNameValido rejects gives ErrNomeTabelaInvalido without contacting the server.
// The creation script also adds what the panel's reports read (see resumo.hpp), which on a
// new table costs nothing.
//
// A catalog probe, which locks nothing of the table, runs first; only when the table, one of
// the columns usuario_codigo, produto_nome, ip_real and idioma, or an index name is missing does
// the creation script run, as one simple query (one implicit transaction), under
// kEsperaTravaMigracao. When that script loses a race with another session creating the same
// table, row type or index (SQLSTATE 23505, 42P07 or 42710), it runs once more. Other server
// errors are returned unchanged.
std::expected<void, pg::Error> EnsureNPSTable(const ctx::Context& ctx, pg::Pool& pool,
                                              std::string_view tableName);

// Whether the product table `tableName` exists, by the catalog probe alone: it creates and
// changes nothing, and waits for no lock. A table that lacks a column is not completed here
// (start-up does that, UpgradeNPSTable): the caller's statement on it then fails. For callers
// that must not create a table on a client's word alone.
std::expected<bool, pg::Error> EnsureExistingNPSTable(const ctx::Context& ctx, pg::Pool& pool,
                                                      std::string_view tableName);

// EnsureNPSTable whose probe also checks the reports' indexes, rollup tables and triggers, and
// runs the creation script (under kEsperaTravaMigracao) when one is missing. Adding them to an
// existing table reads all its rows and keeps its readers and writers waiting until done, which
// takes minutes for tens of millions of rows: start-up does it (UpgradeNPSTable); the panel calls
// this for a table start-up could not upgrade, with a deadline long enough for that. Survey
// requests never start that work (EnsureNPSTableThen).
std::expected<void, pg::Error> EnsurePainelNPSTable(const ctx::Context& ctx, pg::Pool& pool,
                                                    std::string_view tableName);

// The survey request's path: the probe, then `stmts` (statements on that table), giving their
// outcomes in order. The probe and the statements go to the server together, in one round trip
// and one implicit transaction. When there is no table, the creation script runs after them,
// under kEsperaTravaPedido (a new table locks nothing others use; only the shared rollup
// objects can make it wait), and then the statements again, and only that run counts; unless
// every statement ran all the same (another session's table committed after the probe), when
// that first run stands, so a statement that does not read the table is no way to create it. An
// existing table is never changed here: when it lacks something and every statement ran all
// the same (only an index was missing), their outcomes stand; when one failed (a column is
// missing) the error is ErrTabelaDesatualizada and nothing was written. A failed probe or
// script is returned as the error. When ctx ends
// while a statement waits (for instance on a lock held by another session), the probe that
// completed before it still counts: its outcome is the statement's, not the table's (see
// pg::Conn::QueryRows).
std::expected<std::vector<pg::Row>, pg::Error> EnsureNPSTableThen(const ctx::Context& ctx,
                                                                  pg::Pool& pool,
                                                                  std::string_view tableName,
                                                                  std::vector<pg::Statement> stmts);

// Brings the existing product table `tableName` up to date: when the panel's probe (see
// EnsurePainelNPSTable) finds something missing, the creation script runs in one transaction
// under `espera` as lock_timeout, so that it fails with SQLSTATE 55P03 rather than queue behind
// a long reader (and keep the table's other users queued behind it). Gives true when it changed
// the table, false when there was nothing to do or no such table. Sessions upgrading the same
// table take turns on a transaction-level advisory lock, so a second one finds nothing to do.
// On a large table the script reads every row and keeps the table's writers (and, while it adds
// a column or triggers, its readers) waiting until it commits: ctx should allow minutes.
std::expected<bool, pg::Error> UpgradeNPSTable(const ctx::Context& ctx, pg::Pool& pool,
                                               std::string_view tableName,
                                               std::chrono::milliseconds espera);

}  // namespace db
