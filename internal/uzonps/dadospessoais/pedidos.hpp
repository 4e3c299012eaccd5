#pragma once
// The two requests a person (through the vendor) can make about their data, as the API and the
// panel run them. Each one writes one INFO line with who asked (`quem`: "painel" or the API
// token's name), the criterion ("codigo", "email" or "codigo_e_email") and how many records it
// touched; never the codes, names or addresses themselves. Each one is also an act of the audit
// trail (`ato`, its target filled in here): the person's codes when the request names them, and
// only "criterio=email" for an e-mail, which the trail never holds. An export is recorded before
// it reads, and marked completed or not; an anonymisation is recorded in its own transaction.
#include <expected>
#include <string>
#include <string_view>

#include "internal/contratos/auditoria.hpp"
#include "internal/contratos/dados_pessoais.hpp"
#include "internal/db/auditoria_store.hpp"
#include "internal/db/dados_pessoais_store.hpp"
#include "lib/ctx/context.hpp"

namespace uzonps {

// Everything stored about the person, as one JSON object:
// {"titular":{...},"gerado_em":"...","registros":[{"produto":...,every column...}]}.
std::expected<std::string, pg::Error> ExportarJSON(const ctx::Context& c,
                                                   const db::DadosPessoaisStore& store,
                                                   const db::AuditoriaStore& auditoria,
                                                   const contratos::Titular& titular,
                                                   std::string_view quem, contratos::Ato ato);

// Anonymises the person's records in every product table (see
// db::DadosPessoaisStore::AnonimizarTitular).
std::expected<db::DadosPessoaisStore::Anonimizacao, pg::Error> Anonimizar(
    const ctx::Context& c, const db::DadosPessoaisStore& store, const contratos::Titular& titular,
    bool justificativa, std::string_view quem, contratos::Ato ato);

// {"registros":N,"produtos":M}
std::string AnonimizacaoJSON(const db::DadosPessoaisStore::Anonimizacao& a);

}  // namespace uzonps
