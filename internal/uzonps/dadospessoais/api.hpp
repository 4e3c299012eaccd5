#pragma once
// The personal-data requests of the results API, behind its bearer-token guard (under /api/v1):
//   POST /dados-pessoais/exportar    {"inquilino_codigo","usuario_codigo"} or {"usuario_email"}:
//                                    everything stored about the person (pedidos.hpp)
//   POST /dados-pessoais/anonimizar  the same fields and "justificativa": {"registros","produtos"}
// A body that names no one is 400 "titular_invalido", one that is no JSON 400 "json_invalido", a
// database failure 500 "erro_banco". The log names the token that asked; the audit trail
// records both (pedidos.hpp).
#include "internal/db/auditoria_store.hpp"
#include "internal/db/dados_pessoais_store.hpp"
#include "lib/http/router.hpp"

namespace uzonps {

void RegisterDadosPessoaisAPI(http::Router& guardado, db::DadosPessoaisStore store,
                              db::AuditoriaStore auditoria);

}  // namespace uzonps
