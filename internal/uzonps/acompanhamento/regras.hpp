#pragma once
// The rules of a follow-up write, the same for the panel's forms and the API: what a request
// may ask (contratos/acompanhamento.hpp), who acts, and the follow-up as the API shows it.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "internal/contratos/acompanhamento.hpp"
#include "lib/ctx/context.hpp"

namespace uzonps {

struct ErroMudanca {
  std::string codigo;    // the API's error code
  std::string mensagem;  // what the panel shows
};

// The write asked for, checked: a state among the three; an owner (trimmed; empty clears it)
// of at most kMaxResponsavel bytes; a note (trimmed) that is not empty and has at most
// kMaxNotaAcompanhamento bytes; every text valid UTF-8 without a NUL byte; a change of state
// or owner with the version it was made from (0 or more); and something to write at all.
std::expected<contratos::MudancaAcompanhamento, ErroMudanca> MudancaValida(
    std::optional<std::string> estado, std::optional<std::string> responsavel,
    std::optional<std::int64_t> versao, std::optional<std::string> nota, std::string ator);

// What the audit trail names of a write on answer `id` of `produto`: the product, the answer, the
// new state and whether a note came; never the note's text, which may quote the person.
std::string AlvoDoAto(std::string_view produto, std::string_view id,
                      const contratos::MudancaAcompanhamento& m);

// A version as a form or query sends it: decimal digits only, within 64 bits; else nullopt.
std::optional<std::int64_t> VersaoDoTexto(std::string_view s);

// Who acts: the context's "ator" value (set by panel accounts), else `outro` when not empty
// (the API token's name), else kAtorPadrao.
std::string AtorDe(const ctx::Context& c, std::string_view outro = {});

// {"produto", "registro_id", "estado", "responsavel", "versao", "atualizado_em",
//  "atualizado_por", "notas": [{"autor", "texto", "criado_em"}]}, times in RFC 3339 in the
// panel's zone, null for what is absent.
std::string AcompanhamentoJSON(std::string_view produto, std::string_view id,
                               const contratos::Acompanhamento& a);

}  // namespace uzonps
