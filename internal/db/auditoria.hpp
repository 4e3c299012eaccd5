#pragma once
// The audit trail's table, uzonps_auditoria (one row per act: contratos::Ato, its id, when, and
// for an export whether it completed), for the stores that record an act inside their own
// transaction and for the retention job.
//
// Append-only, enforced by a trigger of the table: an UPDATE is refused except the one mark of
// completion (`concluido` from NULL to a value, every other column unchanged); a TRUNCATE is
// refused; a DELETE is refused except for rows older than the days the session's
// `uzonps.auditoria_retencao_dias` names, which only the retention's own transaction sets
// (ApagarAtosAntigos). The trigger stops the service's code and a mistaken statement, not the
// table's owner, who may drop it.
#include <cstdint>
#include <expected>
#include <string_view>

#include "internal/contratos/auditoria.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/conn.hpp"
#include "lib/pg/error.hpp"

namespace db {

// The table, its indexes and its guard, made if missing; instances starting together take turns.
extern const std::string_view kAuditoriaScript;

// The INSERT of one act with its five fields as $1..$5 (Quem, Origem, Endereco, Acao, Alvo), for
// a store that runs it inside its own statement or transaction.
extern const std::string_view kInserirAtoSQL;

// Records `ato` on `conn`, inside whatever transaction it is in.
std::expected<void, pg::Error> RegistrarAto(const ctx::Context& ctx, pg::Conn& conn,
                                            const contratos::Ato& ato);

// One retention batch: deletes at most `faixa` of the acts recorded more than `dias` days ago,
// oldest first, in one transaction of its own; gives how many went (fewer than `faixa` at the
// end).
std::expected<std::int64_t, pg::Error> ApagarAtosAntigos(const ctx::Context& ctx, pg::Conn& conn,
                                                         std::int64_t dias, std::int64_t faixa);

}  // namespace db
