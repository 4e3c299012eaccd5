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
// travel. "dados" also holds "link_painel" (the answer's page in the panel, LinkPainel; null
// without the panel's public address) and "nps_inquilino" (the tenant's NPS when the event was
// written, null without answers), and in "resposta.acompanhamento" "acompanhamento":
// {"estado", "responsavel", "versao", "ator", "nota": {"autor", "texto", "criado_em"} or null}.
//
// The chat message: {"text": "..."} with the score, group, product, tenant, user and comment,
// the tenant's NPS, the follow-up's state and note for "resposta.acompanhamento", and the link,
// where "&", "<" and ">" of every value are written as chat tools require (&amp; &lt; &gt;),
// so no value can form a link or a mention.
#include <string>
#include <string_view>

#include "internal/db/webhook_store.hpp"

namespace uzonps {

// `urlPainel`: the panel's public address (URL_PAINEL), without a trailing "/".
std::string LinkPainel(const db::EntregaDevida& e, std::string_view urlPainel);
std::string BuildEventoBody(const db::EntregaDevida& e, std::string_view urlPainel = {});
std::string BuildChatBody(const db::EntregaDevida& e, std::string_view urlPainel = {});

}  // namespace uzonps
