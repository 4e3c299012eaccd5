#pragma once
// The follow-up of an answer in the results API, behind its token guard:
// GET and POST /produtos/{produto}/respostas/{id}/acompanhamento (web/api/openapi.json). A
// POST takes {"estado", "responsavel", "versao", "nota"}, each optional, with the rules of
// regras.hpp, and answers the follow-up as it stands after the write; a change from a stale
// version is 409 "versao_desatualizada" and writes nothing. The acting person is the
// request's "ator", else the token's name.
#include "internal/db/acompanhamento_store.hpp"
#include "internal/db/auditoria_store.hpp"
#include "lib/http/router.hpp"

namespace uzonps {

// Each write is recorded in the audit trail before it is made (none is made unrecorded).
void RegisterAcompanhamentoAPI(http::Router& guardado, db::AcompanhamentoStore store,
                               db::AuditoriaStore auditoria);

}  // namespace uzonps
