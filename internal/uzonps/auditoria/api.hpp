#pragma once
// The audit trail in the results API, behind its bearer-token guard (under /api/v1):
//   GET /auditoria?acao=&quem=&desde=&ate=&pagina=&limite=
//     {"atos":[{"id","em","quem","origem","endereco","acao","alvo","concluido"}],"pagina","mais"}
//     newest first; a bad filter is 400 with its code (filtro.hpp), a database failure 500
//     "erro_banco".
#include "internal/db/auditoria_store.hpp"
#include "lib/http/router.hpp"

namespace uzonps {

void RegisterAuditoriaAPI(http::Router& guardado, db::AuditoriaStore store);

}  // namespace uzonps
