/*
 * Cleans client input in place and refuses what does not fit: ValidatePedidoInput takes a survey
 * request, ValidatePatchInput an answer. Trimming comes before the checks, so a field of blanks
 * counts as empty and surrounding blanks do not use up its length. A request's fields stay trimmed
 * even when a check then fails.
 */
#include "internal/uzonps/pesquisa/validate.hpp"

#include "internal/contratos/grupo_nps.hpp"
#include "lib/unicode/case.hpp"
#include "lib/unicode/space.hpp"

namespace uzonps {

namespace {

bool emailChar(char c) {
  return c != '@' && c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r';
}

// PostgreSQL text cannot hold a NUL byte: such a value is refused like any other that does
// not fit its field, never stored cut short.
bool SemNul(std::string_view s) { return s.find('\0') == std::string_view::npos; }

// Both ends are included and sizes are bytes, not characters: 40 letters "ã" take 80 bytes in
// UTF-8 and fail a limit of 64.
bool LengthIn(std::string_view s, std::size_t min, std::size_t max) {
  return s.size() >= min && s.size() <= max && SemNul(s);
}

void Trim(std::string& s) { s = std::string(unicode::TrimSpace(s)); }

}  // namespace

std::string normalizeEmail(std::string_view s) {
  return unicode::ToLowerSimple(unicode::TrimSpace(s));
}

bool emailRe(std::string_view s) {
  auto at = s.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  for (char c : s) {
    if (c != '@' && !emailChar(c)) return false;
  }
  std::string_view domain = s.substr(at + 1);
  // The loop above lets every "@" through, so a second one is caught here. Three is the shortest
  // possible domain, as in "a.b".
  if (domain.find('@') != std::string_view::npos || domain.size() < 3) return false;
  // The dot needs a character on each side, so the first and last are left out of the search:
  // "a.b" passes, ".ab" and "ab." do not.
  return domain.substr(1, domain.size() - 2).find('.') != std::string_view::npos;
}

std::expected<void, errors::Error> ValidatePedidoInput(contratos::PedidoInput& in) {
  Trim(in.ProdutoNome);
  Trim(in.InquilinoCodigo);
  Trim(in.InquilinoNome);
  Trim(in.UsuarioCodigo);
  Trim(in.UsuarioNome);
  Trim(in.UsuarioTelefone);
  in.UsuarioEmail = normalizeEmail(in.UsuarioEmail);

  if (!LengthIn(in.ProdutoNome, 1, 64)) return std::unexpected(ErrProdutoNomeInvalido);
  if (!LengthIn(in.InquilinoCodigo, 1, 64)) return std::unexpected(ErrInquilinoCodigoInvalido);
  if (!LengthIn(in.InquilinoNome, 1, 128)) return std::unexpected(ErrInquilinoNomeInvalido);
  if (!LengthIn(in.UsuarioCodigo, 1, 64)) return std::unexpected(ErrUsuarioCodigoInvalido);
  if (!LengthIn(in.UsuarioNome, 1, 128)) return std::unexpected(ErrUsuarioNomeInvalido);
  // The e-mail is optional: an empty one skips both checks. The telephone below gets the same
  // freedom from its minimum of 0.
  if (!in.UsuarioEmail.empty() &&
      !(LengthIn(in.UsuarioEmail, 1, 254) && emailRe(in.UsuarioEmail))) {
    return std::unexpected(ErrUsuarioEmailInvalido);
  }
  if (!LengthIn(in.UsuarioTelefone, 0, 64)) return std::unexpected(ErrUsuarioTelefoneInvalido);
  return {};
}

std::expected<void, errors::Error> ValidatePatchInput(contratos::PatchInput& in,
                                                      std::string_view escala) {
  if (in.Nota &&
      (*in.Nota < contratos::NotaMinimaDaEscala(escala) || *in.Nota > contratos::kNotaMaxima)) {
    return std::unexpected(ErrNotaInvalida);
  }
  if (in.Justificativa) {
    std::string_view trimmed = unicode::TrimSpace(*in.Justificativa);
    if (trimmed.size() > 2000) return std::unexpected(ErrJustificativaMuitoLonga);
    if (!SemNul(trimmed)) return std::unexpected(ErrJustificativaInvalida);
    // trimmed is a view into the string being replaced, so a separate string is built before the
    // assignment.
    in.Justificativa = std::string(trimmed);
  }
  return {};
}

}  // namespace uzonps
