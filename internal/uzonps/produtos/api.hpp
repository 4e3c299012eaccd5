#pragma once
// A product's settings in the results API, behind its bearer-token guard (under /api/v1):
//   GET   /produtos/{produto}/configuracao  the settings (contratos::ToJSON; the defaults for a
//                                           product never set)
//   PATCH /produtos/{produto}/configuracao  a JSON object whose keys present replace their
//                                           setting; answers the settings saved
// A product that does not normalise is 404 "produto_invalido"; a body that is no JSON object of
// those types 400 "json_invalido"; a value out of range 400 "configuracao_invalida"; a database
// failure 500 "erro_banco". The log names the token that changed a product.
#include "internal/db/config_produto_store.hpp"
#include "lib/http/router.hpp"

namespace uzonps {

void RegisterProdutosAPI(http::Router& guardado, db::ConfigProdutoStore store);

}  // namespace uzonps
