#pragma once
// The bodies sent for an event, made from the outbox's columns at each attempt (so an
// anonymised person goes out anonymised). Pure functions.
//
// The JSON event (the README shows one):
//   {"id", "tipo", "criado_em", "dados": {"registro_id", "produto", "produto_nome", "nota",
//    "grupo", ["nota_anterior",] "justificativa", "inquilino": {"codigo", "nome"},
//    "usuario": {"codigo", "nome"}, "pedido_criado_em", "respondido_em", "atualizado_em"}}
// with null for an absent score, group, comment or user code, and "nota_anterior" only in
// "resposta.atualizada"; "grupo" is contratos::NomeGrupoDaNota's. E-mail and telephone never
// travel.
//
// The chat message: {"text": "..."} with the score, group, product, tenant, user and comment,
// where "&", "<" and ">" of every value are written as chat tools require (&amp; &lt; &gt;),
// so no value can form a link or a mention.
#include <string>

#include "internal/db/webhook_store.hpp"

namespace uzonps {

std::string BuildEventoBody(const db::EntregaDevida& e);
std::string BuildChatBody(const db::EntregaDevida& e);

}  // namespace uzonps
