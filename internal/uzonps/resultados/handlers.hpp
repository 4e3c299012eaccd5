#pragma once
// The results API, mounted at /api/v1: read-only views of the panel's numbers and answers for
// BI and CRM tools, and the personal-data requests, for clients holding a bearer token
// (tokens.hpp). The description of every route, parameter and field is the OpenAPI document
// in web/api/openapi.json, served without a token at /api/v1/openapi.json; the README's API
// section explains it with examples.
//
// Without a valid token every route but the document answers 401 with the code
// "token_ausente", "token_invalido" or, when no token is configured, "api_desabilitada",
// and nothing about products. The numbers are the panel's own queries, with the panel's
// months and days.
#include <functional>
#include <memory>
#include <string>

#include "internal/db/resultados_store.hpp"
#include "internal/uzonps/resultados/tokens.hpp"
#include "lib/http/router.hpp"

namespace uzonps {

class ApiHandlers {
 public:
  ApiHandlers(db::ResultadosStore store, TokensAPI tokens, std::string documento)
      : store_(std::move(store)),
        tokens_(std::make_shared<const TokensAPI>(std::move(tokens))),
        documento_(std::move(documento)) {}

  // The document unguarded; every other path behind the bearer-token guard, which answers
  // before routing (an unknown route is 404 only to a token holder): the resources, and
  // whatever `guardadas` adds to the router: the one way another capability's routes (the
  // personal-data requests) join the API, wired by cmd/server/routes.cpp. The guard leaves the
  // token's name in the request's context (handlerkit/api_client.hpp).
  http::Router Router(const std::function<void(http::Router&)>& guardadas = {}) const;

 private:
  db::ResultadosStore store_;
  std::shared_ptr<const TokensAPI> tokens_;
  std::string documento_;  // path of the OpenAPI document
};

}  // namespace uzonps
