#pragma once
// The panel's page for personal-data requests, behind the panel's guard. Everything about the
// person travels in POST bodies, never in a URL, so neither logs nor browser history keep it.
//
// GET  /dados-pessoais             the form: tenant code and user code, or e-mail
// POST /dados-pessoais/exportar    the export as a JSON attachment
// POST /dados-pessoais/anonimizar  with confirmar=1 (and justificativa=1 to clear the
//                                  comments too): a page with how many records changed
// A form that names no one answers the page again with its reason (400); a database failure a
// page with "erro ao consultar o banco" (500).
#include "internal/db/auditoria_store.hpp"
#include "internal/db/dados_pessoais_store.hpp"
#include "lib/http/router.hpp"

namespace uzonps {

// Adds the three routes to the panel's guarded router (under /painel).
// Both requests are recorded in the audit trail (pedidos.hpp).
void RegisterDadosPessoaisPages(http::Router& guardado, db::DadosPessoaisStore store,
                                db::AuditoriaStore auditoria);

}  // namespace uzonps
