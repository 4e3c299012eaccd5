/*
 * Turns a raw query string into an audit filter or into the first error met, checking acao, quem,
 * the dates, their order and then limite. An empty parameter counts as an absent one, which leaves
 * the filter's default in place.
 */
#include "internal/uzonps/auditoria/filtro.hpp"

#include <charconv>
#include <optional>

#include "internal/uzonps/handlerkit/query_params.hpp"
#include "lib/http/url.hpp"
#include "lib/unicode/utf8.hpp"

namespace uzonps {

namespace {

// Longer than any act's name or any account's e-mail: such a filter could match nothing.
constexpr std::size_t kTextoMaximo = 320;

std::optional<std::string> Opcional(const http::Values& q, std::string_view nome) {
  std::string_view v = q.Get(nome);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

// The limit counts bytes, not characters. NUL needs its own test because it is valid UTF-8, yet
// PostgreSQL text cannot hold it.
bool TextoValido(const std::optional<std::string>& v) {
  return !v || (v->size() <= kTextoMaximo && v->find('\0') == std::string::npos &&
                unicode::ToValidUTF8(*v) == *v);
}

}  // namespace

std::expected<contratos::FiltroAuditoria, FiltroInvalido> FiltroDaQuery(std::string_view rawQuery) {
  auto q = http::ParseQuery(rawQuery);
  if (!q) return std::unexpected(FiltroInvalido{"parametros_invalidos", "parâmetros inválidos"});
  contratos::FiltroAuditoria f;
  f.Acao = Opcional(*q, "acao");
  if (!TextoValido(f.Acao))
    return std::unexpected(FiltroInvalido{"acao_invalida", "ação inválida"});
  f.Quem = Opcional(*q, "quem");
  if (!TextoValido(f.Quem))
    return std::unexpected(FiltroInvalido{"quem_invalido", "quem inválido"});
  f.Desde = Opcional(*q, "desde");
  f.Ate = Opcional(*q, "ate");
  for (const auto* d : {&f.Desde, &f.Ate}) {
    if (*d && !DataValida(**d)) {
      return std::unexpected(FiltroInvalido{"data_invalida", "use datas AAAA-MM-DD"});
    }
  }
  // Dates in the form YYYY-MM-DD sort as text in calendar order, so "2024-02-01" > "2024-01-31" is
  // enough. Equal dates pass and mean one day.
  if (f.Desde && f.Ate && *f.Desde > *f.Ate) {
    return std::unexpected(FiltroInvalido{"periodo_invalido", "desde posterior a até"});
  }
  if (auto p = q->Get("pagina"); !p.empty()) f.Pagina = PaginaDoParametro(p);
  if (auto l = q->Get("limite"); !l.empty()) {
    std::int64_t n = 0;
    auto [fim, erro] = std::from_chars(l.data(), l.data() + l.size(), n);
    // from_chars stops at the first character that is no digit, so "50x" parses as 50 and only the
    // test on fim rejects it.
    if (erro != std::errc{} || fim != l.data() + l.size() || n < 1 || n > 500) {
      return std::unexpected(
          FiltroInvalido{"limite_invalido", "limite: use um número inteiro de 1 a 500"});
    }
    f.PorPagina = n;
  }
  return f;
}

}  // namespace uzonps
