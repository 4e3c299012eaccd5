#pragma once
// The panel's audit page, behind the panel's guard (under /painel):
//   GET /auditoria?acao=&quem=&desde=&ate=&pagina=   the acts, newest first, 50 a page
// A bad filter answers the page with its reason (400); a database failure the page with
// "erro ao consultar o banco" (500). For administrators: with the shared panel password every
// session is one; the accounts' roles keep it so.
#include "internal/db/auditoria_store.hpp"
#include "lib/http/router.hpp"

namespace uzonps {

void RegisterAuditoriaPages(http::Router& guardado, db::AuditoriaStore store);

}  // namespace uzonps
