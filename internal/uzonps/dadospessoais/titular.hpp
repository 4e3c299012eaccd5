#pragma once
// Who a personal-data request is about, as the API body or the panel form names them.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "internal/contratos/dados_pessoais.hpp"

namespace uzonps {

// Trims each value (ASCII white space), makes empty ones absent and lowercases the e-mail.
// Gives the reason, a short Portuguese text, when the request names no one (neither both codes
// nor an e-mail, or only one of the codes) or a value holds a NUL byte.
std::expected<contratos::Titular, std::string> TitularValido(
    std::optional<std::string> inquilinoCodigo, std::optional<std::string> usuarioCodigo,
    std::optional<std::string> usuarioEmail);

}  // namespace uzonps
