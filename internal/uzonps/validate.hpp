#pragma once
// Checks and cleans the two bodies of the survey API before anything reaches the database.
// Each failure is one fixed message that the handlers send to the client unchanged.
// Pure functions; safe from any thread.
#include <optional>
#include <string>
#include <string_view>

#include "internal/contratos/patch.hpp"
#include "internal/contratos/pedido.hpp"

namespace uzonps {

// Trimmed and lower-cased by the simple Unicode mapping, one character at a time.
std::string normalizeEmail(std::string_view s);

// True when `s` is one or more allowed characters, "@", one or more allowed characters, ".",
// one or more allowed characters; allowed is anything but "@", space, tab, LF, FF and CR.
bool emailRe(std::string_view s);

// Trims every text field (and normalises the e-mail) in place, then checks them in a fixed
// order. Gives the first failure's message, or nothing when the record is acceptable. A field
// holding a NUL byte fails with its own message: PostgreSQL text cannot store it.
std::optional<std::string> ValidatePedidoInput(contratos::PedidoInput& in);

// Checks the score and trims the comment in place. Gives the failure's message, or nothing;
// a comment holding a NUL byte is "justificativa invalida".
std::optional<std::string> ValidatePatchInput(contratos::PatchInput& in);

}  // namespace uzonps
