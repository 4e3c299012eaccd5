#pragma once
// The panel's tenant pages, behind the panel's guard.
#include "internal/db/inquilinos_store.hpp"
#include "internal/db/painel_store.hpp"
#include "lib/http/handler.hpp"

namespace uzonps {

// GET /painel/inquilinos?q=TEXT: the tenants of every product whose code or name holds TEXT
// (every tenant without it), at risk first; a TEXT that is exactly one tenant's code leads
// to that tenant's page (302). A 200 page with its problems as a badge; 400 for a search that
// is no text.
void HandlerInquilinos(http::ResponseWriter& w, http::Request& r, const db::PainelStore& painel,
                       const db::InquilinosStore& store);

// GET /painel/inquilino?codigo=C&pagina=N: the tenant C across every product (its at-risk
// window, its months per product, its answers 50 to a page); 404 with the same page when no
// product has an answer of it; without a code, the tenants' list (302).
void HandlerInquilino(http::ResponseWriter& w, http::Request& r, const db::PainelStore& painel,
                      const db::InquilinosStore& store);

}  // namespace uzonps
