#pragma once
// The one way a handler records an act in the audit trail (db::AuditoriaStore):
//
//   auto ato = RegistrarAto(auditoria, r, contratos::kAtoExportacaoCSV, "produto=app");
//   if (!ato) return FalhaBanco(...);   // the act does not happen unrecorded
//   ...
//   ConcluirAto(auditoria, *ato, true);   // only for an act that runs on (an export)
//
// or, for an act whose store records it inside its own transaction, AtoDe(r, …) handed to that
// store operation. Who acts is the context value kAtor (an account's e-mail, set by the
// accounts' guard), else the results API's token name (kClienteAPI), else kAtorAdministrador, the
// user of the shared panel password. The address is the client's, as the real-ip layer left it.
// `alvo` names what was acted on and never holds a password, a session, device or token value,
// or a respondent's e-mail, phone or address (contratos/auditoria.hpp).
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "internal/contratos/auditoria.hpp"
#include "internal/db/auditoria_store.hpp"
#include "internal/uzonps/handlerkit/ator.hpp"
#include "lib/http/request.hpp"

namespace uzonps {

contratos::Ato AtoDe(const http::Request& r, std::string_view acao, std::string alvo = {});

// Records the act now; gives its id. A failure is the caller's database failure to answer.
std::expected<std::int64_t, pg::Error> RegistrarAto(const db::AuditoriaStore& s,
                                                    const http::Request& r, std::string_view acao,
                                                    std::string alvo = {});

// Marks the act `id` completed or not; a failure is logged, as the act itself is over.
void ConcluirAto(const db::AuditoriaStore& s, std::int64_t id, bool concluido);

}  // namespace uzonps
