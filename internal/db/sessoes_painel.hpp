#pragma once
// Panel sessions, kept in PostgreSQL so that every instance sees a logout at once.
//
// One row per open session in the table uzonps_sessoes_painel (not a product table, so the
// product list never shows it). A row holds the SHA-256 of the session's cookie value, never
// the value itself, so reading the table gives nobody a cookie; the scope the session was
// opened under (a digest of the panel password and key, see uzonps::SessoesPainel); and its
// expiry, fixed when the session opens. Times come from the database's clock, the one clock
// all instances share.
//
// Nothing here keeps state: every function may be called from any thread at once.
#include <chrono>
#include <expected>
#include <span>
#include <string>

#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"
#include "lib/pg/pool.hpp"

namespace db {

// Makes the table and its expiry index exist. Instances that start together serialise on a
// transaction-level advisory lock, so none of them loses a creation race.
std::expected<void, pg::Error> EnsureSessoesPainel(const ctx::Context& ctx, pg::Pool& pool);

// Opens the session `idHash` under `escopo`, expiring `validade` from now. Sessions that have
// expired are deleted in the same statement, so the table holds only live ones.
std::expected<void, pg::Error> AbrirSessaoPainel(const ctx::Context& ctx, pg::Pool& pool,
                                                 std::string_view idHash, std::string_view escopo,
                                                 std::chrono::seconds validade);

// True when one of `idHashes` (lowercase hex digests) is a session of `escopo` that has not
// expired.
std::expected<bool, pg::Error> SessaoPainelAberta(const ctx::Context& ctx, pg::Pool& pool,
                                                  std::span<const std::string> idHashes,
                                                  std::string_view escopo);

// Ends the sessions `idHashes` (lowercase hex digests), whatever their scope.
std::expected<void, pg::Error> EncerrarSessoesPainel(const ctx::Context& ctx, pg::Pool& pool,
                                                     std::span<const std::string> idHashes);

}  // namespace db
