/*
 * Matches a tag to a stored language by primary subtag, and separately tests for exact membership
 * in kIdiomas.
 */
#include "internal/contratos/idioma.hpp"

namespace contratos {

namespace {

// Folds ASCII letters only, whatever the locale.
char Minuscula(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IgualSemCaixa(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Minuscula(a[i]) != Minuscula(b[i])) return false;
  }
  return true;
}

// Without a separator find_first_of gives npos, so substr keeps the whole tag: "es" stays "es".
std::string_view Primario(std::string_view tag) { return tag.substr(0, tag.find_first_of("-_")); }

}  // namespace

std::string_view IdiomaMaisProximo(std::string_view tag) {
  const std::string_view p = Primario(tag);
  for (std::string_view idioma : kIdiomas) {
    // Both sides are cut to the primary subtag, or "pt" would not match "pt-BR".
    if (IgualSemCaixa(p, Primario(idioma))) return idioma;
  }
  return kIdiomaPadrao;
}

bool IdiomaSuportado(std::string_view idioma) {
  for (std::string_view i : kIdiomas) {
    if (i == idioma) return true;
  }
  return false;
}

}  // namespace contratos
