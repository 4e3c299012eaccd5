/*
 * Cleans the identifiers of a request, then decides whether together they name someone. The order
 * matters: a value of blanks alone becomes absent first, so the presence checks need no case for
 * empty text.
 */
#include "internal/uzonps/dadospessoais/titular.hpp"

#include <algorithm>

namespace uzonps {

namespace {

std::optional<std::string> Limpo(std::optional<std::string> v) {
  if (!v) return std::nullopt;
  constexpr std::string_view kEspacos = " \t\n\v\f\r";
  const std::size_t ini = v->find_first_not_of(kEspacos);
  if (ini == std::string::npos) return std::nullopt;
  const std::size_t fim = v->find_last_not_of(kEspacos);
  // Both ends are inclusive, hence the + 1: " ab " has ini 1 and fim 2, and substr(1, 2) gives
  // "ab".
  return v->substr(ini, fim - ini + 1);
}

bool TemNul(const std::optional<std::string>& v) { return v && v->find('\0') != std::string::npos; }

}  // namespace

std::expected<contratos::Titular, std::string> TitularValido(
    std::optional<std::string> inquilinoCodigo, std::optional<std::string> usuarioCodigo,
    std::optional<std::string> usuarioEmail) {
  contratos::Titular t{Limpo(std::move(inquilinoCodigo)), Limpo(std::move(usuarioCodigo)),
                       Limpo(std::move(usuarioEmail))};
  if (TemNul(t.InquilinoCodigo) || TemNul(t.UsuarioCodigo) || TemNul(t.UsuarioEmail)) {
    return std::unexpected("valor com byte nulo");
  }
  // One code without the other is refused even when an e-mail is given.
  if (t.InquilinoCodigo.has_value() != t.UsuarioCodigo.has_value() ||
      (!t.PorCodigo() && !t.PorEmail())) {
    return std::unexpected("informe inquilino_codigo e usuario_codigo, ou usuario_email");
  }
  if (t.UsuarioEmail) {
    // The range test by hand ignores the locale and leaves the bytes of accented UTF-8 letters as
    // they are.
    std::transform(t.UsuarioEmail->begin(), t.UsuarioEmail->end(), t.UsuarioEmail->begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; });
  }
  return t;
}

}  // namespace uzonps
