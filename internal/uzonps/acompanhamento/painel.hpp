#pragma once
// The panel's page of one answer (/painel/respostas/{produto}/{id}: score, comment, the
// person, the tenant's NPS month by month and the follow-up with its history) and its two
// forms: a note, and a change of state or owner made from the version the page showed. Both
// answer with a redirect to the page (303) when written; a stale version gives the page again
// with the current follow-up (409). Behind the panel's guard and its same-origin check on
// posts.
#include "internal/db/acompanhamento_store.hpp"
#include "internal/db/auditoria_store.hpp"
#include "lib/http/router.hpp"

namespace uzonps {

// Each write is recorded in the audit trail before it is made (none is made unrecorded).
void RegisterAcompanhamentoPages(http::Router& guardado, db::AcompanhamentoStore store,
                                 db::AuditoriaStore auditoria);

}  // namespace uzonps
