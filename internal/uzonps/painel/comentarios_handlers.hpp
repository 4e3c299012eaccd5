#pragma once
// The panel's comment explorer, behind the panel's guard.
#include "internal/db/comentarios_store.hpp"
#include "internal/db/painel_store.hpp"
#include "lib/http/handler.hpp"

namespace uzonps {

// GET /painel/comentarios?produto=P&q=words&grupo=detratores|neutros|promotores&inquilino=T
// &desde=YYYY-MM-DD&ate=YYYY-MM-DD&pagina=N: 50 comments a page, newest first, the matched
// words marked. A 200 page like the panel's, with its problems as a badge; 400 with a plain
// message for a parameter that cannot be read.
void HandlerComentarios(http::ResponseWriter& w, http::Request& r, const db::PainelStore& painel,
                        const db::ComentariosStore& store);

// GET /painel/temas with the same parameters: the themes of detractors' comments against
// promoters' for the tenant and days, each linking to its comments in the explorer.
void HandlerTemas(http::ResponseWriter& w, http::Request& r, const db::PainelStore& painel,
                  const db::ComentariosStore& store);

}  // namespace uzonps
