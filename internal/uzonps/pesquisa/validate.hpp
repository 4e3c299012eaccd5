#pragma once
// Checks and cleans the two bodies of the survey API before anything reaches the database.
// Each failure is a sentinel whose message is the text the handlers send to the client
// unchanged. Pure functions; safe from any thread.
#include <expected>
#include <string>
#include <string_view>

#include "internal/contratos/config_produto.hpp"
#include "internal/contratos/patch.hpp"
#include "internal/contratos/pedido.hpp"
#include "lib/errors/error.hpp"

namespace uzonps {

inline const errors::Error ErrProdutoNomeInvalido =
    errors::Error::Sentinel("produto_nome invalido");
inline const errors::Error ErrInquilinoCodigoInvalido =
    errors::Error::Sentinel("inquilino_codigo invalido");
inline const errors::Error ErrInquilinoNomeInvalido =
    errors::Error::Sentinel("inquilino_nome invalido");
inline const errors::Error ErrUsuarioCodigoInvalido =
    errors::Error::Sentinel("usuario_codigo invalido");
inline const errors::Error ErrUsuarioNomeInvalido =
    errors::Error::Sentinel("usuario_nome invalido");
inline const errors::Error ErrUsuarioEmailInvalido =
    errors::Error::Sentinel("usuario_email invalido");
inline const errors::Error ErrUsuarioTelefoneInvalido =
    errors::Error::Sentinel("usuario_telefone invalido");
inline const errors::Error ErrNotaInvalida = errors::Error::Sentinel("nota invalida");
inline const errors::Error ErrJustificativaMuitoLonga =
    errors::Error::Sentinel("justificativa muito longa");
inline const errors::Error ErrJustificativaInvalida =
    errors::Error::Sentinel("justificativa invalida");

// Trimmed and lower-cased by the simple Unicode mapping, one character at a time.
std::string normalizeEmail(std::string_view s);

// True when `s` is one or more allowed characters, "@", one or more allowed characters, ".",
// one or more allowed characters; allowed is anything but "@", space, tab, LF, FF and CR.
bool emailRe(std::string_view s);

// Trims every text field (and normalises the e-mail) in place, then checks them in a fixed
// order. Gives the first failure (the field's Err*Invalido), or success when the record is
// acceptable. A field holding a NUL byte fails with its own error: PostgreSQL text cannot
// store it.
std::expected<void, errors::Error> ValidatePedidoInput(contratos::PedidoInput& in);

// Checks the score against the product's scale (contratos::kEscala1a10 or kEscala0a10: a 0
// only on the second) and trims the comment in place. Gives ErrNotaInvalida,
// ErrJustificativaMuitoLonga or, for a comment holding a NUL byte, ErrJustificativaInvalida.
std::expected<void, errors::Error> ValidatePatchInput(
    contratos::PatchInput& in, std::string_view escala = contratos::kEscala1a10);

}  // namespace uzonps
