#pragma once
// The product-table schema: making a product table, and what the panel's reports read, exist.
// Only the store (store.hpp) and its tests call these; a table name is written into statement
// text only after TableNameValido (produto.hpp) has accepted it.
//
// Nothing here keeps state: every function may be called from any thread at once.
#include <expected>
#include <string>
#include <string_view>

#include "internal/db/produto.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"
#include "lib/pg/pool.hpp"

namespace db {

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
// the creation script run, as one simple query (one implicit transaction). When that script loses
// a race with another session creating the same table, row type or index (SQLSTATE 23505,
// 42P07 or 42710), it runs once more. Other server errors are returned unchanged.
std::expected<void, pg::Error> EnsureNPSTable(const ctx::Context& ctx, pg::Pool& pool,
                                              std::string_view tableName);

// EnsureNPSTable for a table that already exists: gives false, creating nothing, when there is
// no table `tableName`; completes one that lacks a column or an index, and gives true. For
// callers that must not create a table on a client's word alone.
std::expected<bool, pg::Error> EnsureExistingNPSTable(const ctx::Context& ctx, pg::Pool& pool,
                                                      std::string_view tableName);

// EnsureNPSTable whose probe also checks the reports' indexes, rollup tables and triggers, and
// runs the creation script when one is missing. Adding them to an existing table reads all its
// rows and keeps its writers waiting until done, which takes minutes for tens of millions of
// rows: the panel calls this, with a deadline long enough for that; the survey requests call
// EnsureNPSTable, whose probe does not look for them, so they never start that work.
std::expected<void, pg::Error> EnsurePainelNPSTable(const ctx::Context& ctx, pg::Pool& pool,
                                                    std::string_view tableName);

// EnsureNPSTable, then `stmts` (statements on that table), giving their outcomes in order.
// The probe and the statements go to the server together, in one round trip and one implicit
// transaction. When the table is incomplete, the creation script runs after them; when every
// statement ran all the same (only an index was missing), their outcomes stand, else they run
// again after the script and only that run counts. A failed probe, or a failed script when the
// statements must run again, is returned as the error, as EnsureNPSTable gives it. When ctx ends
// while a statement waits (for instance on a lock held by another session), the probe that
// completed before it still counts: its outcome is the statement's, not the table's (see
// pg::Conn::QueryRows).
std::expected<std::vector<pg::Row>, pg::Error> EnsureNPSTableThen(const ctx::Context& ctx,
                                                                  pg::Pool& pool,
                                                                  std::string_view tableName,
                                                                  std::vector<pg::Statement> stmts);

}  // namespace db
