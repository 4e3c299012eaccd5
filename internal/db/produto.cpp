/*
 * Turns a free-form product name into the plain ASCII form its table name is built from, and
 * checks names against that form. ProdutoTable::For normalises before it constructs, whereas
 * TableNameForProduto only joins prefix and text, leaving the checking to its caller.
 */
#include "internal/db/produto.hpp"

#include "lib/unicode/case.hpp"
#include "lib/unicode/normalize.hpp"
#include "lib/unicode/space.hpp"
#include "lib/unicode/utf8.hpp"

namespace db {

namespace {

// With the four characters of the prefix this makes 63 bytes, the longest identifier PostgreSQL
// keeps by default; beyond that it truncates, and two products could end up sharing a table.
constexpr std::size_t kMaxProduto = 59;

bool IsLowerAlnum(char32_t r) { return (r >= U'a' && r <= U'z') || (r >= U'0' && r <= U'9'); }

// The pattern ^[a-z_][a-z0-9_]*$.
bool MatchesProdutoRe(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s) {
    if (!IsLowerAlnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

}  // namespace

std::expected<std::string, errors::Error> NormalizeProduto(std::string_view produtoNome) {
  const std::string lower = unicode::ToLowerSimple(unicode::TrimSpace(produtoNome));
  if (lower.empty()) return std::unexpected(ErrProdutoInvalido);

  // For example, `Gestão & TI` becomes `gestao_ti`: NFD splits off the tilde, which is dropped,
  // and the run of spaces and `&` shrinks to one `_`.
  const std::string decomposed = unicode::NFD(lower);
  std::string out;
  for (std::string_view rest = decomposed; !rest.empty();) {
    const unicode::Decoded d = unicode::DecodeRune(rest);
    rest.remove_prefix(d.width);
    if (d.valid && unicode::IsNonspacingMark(d.rune)) continue;
    const char c = d.valid && IsLowerAlnum(d.rune) ? static_cast<char>(d.rune) : '_';
    if (c == '_' && !out.empty() && out.back() == '_') continue;  // collapses "__"
    out += c;
  }
  const std::size_t first = out.find_first_not_of('_');
  if (first == std::string::npos) return std::unexpected(ErrProdutoInvalido);
  out = out.substr(first, out.find_last_not_of('_') + 1 - first);

  // A leading digit fails here: `2vendas` is refused, not repaired.
  if (out.size() > kMaxProduto || !MatchesProdutoRe(out)) {
    return std::unexpected(ErrProdutoInvalido);
  }
  return out;
}

std::string TableNameForProduto(std::string_view produto) {
  std::string name(kTablePrefix);
  name += produto;
  return name;
}

bool TableNameValido(std::string_view tableName) {
  return tableName.starts_with(kTablePrefix) &&
         MatchesProdutoRe(tableName.substr(kTablePrefix.size()));
}

std::expected<ProdutoTable, errors::Error> ProdutoTable::For(std::string_view produtoNome) {
  auto produto = NormalizeProduto(produtoNome);
  if (!produto) return std::unexpected(produto.error());
  return ProdutoTable(*std::move(produto));
}

}  // namespace db
