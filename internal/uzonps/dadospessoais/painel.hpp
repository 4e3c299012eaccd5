#pragma once
// The panel's page for personal-data requests, behind the panel's guard. Everything about the
// person travels in POST bodies, never in a URL, so neither logs nor browser history keep it.
//
// GET  /painel/dados-pessoais             the form: tenant code and user code, or e-mail
// POST /painel/dados-pessoais/exportar    the export as a JSON attachment
// POST /painel/dados-pessoais/anonimizar  with confirmar=1 (and justificativa=1 to clear the
//                                         comments too): a page with how many records changed
// A form that names no one answers the page again with its reason (400); a database failure a
// page with "erro ao consultar o banco" (500).
#include "internal/db/store.hpp"
#include "lib/http/handler.hpp"

namespace uzonps {

void HandlerDadosPessoais(http::ResponseWriter& w, http::Request& r);
void HandlerExportarDadosPessoais(http::ResponseWriter& w, http::Request& r,
                                  const db::Store& store);
void HandlerAnonimizarDadosPessoais(http::ResponseWriter& w, http::Request& r,
                                    const db::Store& store);

}  // namespace uzonps
