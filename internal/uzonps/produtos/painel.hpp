#pragma once
// The panel's page of a product's settings, for the panel's guarded router (whose cross-site
// check every post passes first):
//   GET  /produtos/{produto}  the settings (the defaults for a product never set), a form to
//                             change them; "salvo=1" in the query says the last post saved
//   POST /produtos/{produto}  the form (body only: ConfigDoForm); saved, 303 back to the page;
//                             a bad value, 400 and the form again with the reason
// A product that does not normalise is 404; it needs no table to be set.
#include "internal/db/config_produto_store.hpp"
#include "lib/http/router.hpp"

namespace uzonps {

void RegisterProdutosPages(http::Router& guardado, db::ConfigProdutoStore store);

}  // namespace uzonps
