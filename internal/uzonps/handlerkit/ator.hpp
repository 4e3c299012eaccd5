#pragma once
// Who acts in a panel request: the panel's guard leaves, in the request's context, the acting
// person under kAtor (an account's e-mail, or "administrador" for the built-in administrator of
// SENHA_PAINEL) and their role under kPapel, for the handlers that mask, log or record who acts.
#include <optional>
#include <string>
#include <string_view>

#include "lib/ctx/context.hpp"

namespace uzonps {

inline constexpr std::string_view kAtor = "ator";
inline constexpr std::string_view kPapel = "papel";
inline constexpr std::string_view kAtorAdministrador = "administrador";
// Who failed a login that named no account.
inline constexpr std::string_view kAtorDesconhecido = "desconhecido";

// Ordered: each role may do all that the ones below it may.
enum class Papel { kLeitor = 0, kAnalista = 1, kAdministrador = 2 };

// "leitor", "analista" or "administrador".
std::string_view NomeDoPapel(Papel p);
// The role of one of those names exactly; nothing for any other text.
std::optional<Papel> PapelDoNome(std::string_view nome);

// The role the guard left in `c`; the least one when there is none, so that a handler reached
// some other way never shows more than a reader may see.
Papel PapelDe(const ctx::Context& c);
// True when `c`'s role may see respondents' e-mails, phones and addresses.
bool VeDadosPessoais(const ctx::Context& c);
// What a reader sees in place of a personal field: "oculto" when it holds something, else "".
std::string MascaraPessoal(const std::optional<std::string>& v);

}  // namespace uzonps
