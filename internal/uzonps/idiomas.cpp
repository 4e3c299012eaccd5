/*
 * Picks the survey language for a tag and loads the texts of each supported language. Loading
 * takes two passes: the first reads every file and gathers the union of their keys, the second
 * holds each language against that union. Only a complete set becomes a Catalogos, which is what
 * lets Textos fall back on the default language without a further check.
 */
#include "internal/uzonps/idiomas.hpp"

#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <set>

#include "lib/files/read_file.hpp"

namespace uzonps {

namespace {

// Folds ASCII letters only, whatever the locale.
char minuscula(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool igualSemCaixa(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (minuscula(a[i]) != minuscula(b[i])) return false;
  }
  return true;
}

// Without a separator find_first_of gives npos and substr keeps the whole tag: "pt_BR" gives "pt",
// "es" stays "es".
std::string_view primario(std::string_view tag) { return tag.substr(0, tag.find_first_of("-_")); }

using Chaves = std::set<std::string, std::less<>>;

// Adds its keys to `chaves`, which the caller shares between files. A failure may leave part of
// them there, which does no harm because LerCatalogos then gives up.
std::expected<tmpl::Record, errors::Error> lerCatalogo(const std::string& arquivo, Chaves& chaves) {
  auto texto = files::ReadFile(arquivo);
  if (!texto) return std::unexpected(texto.error().Wrap("catalogo"));
  boost::system::error_code ec;
  const boost::json::value v = boost::json::parse(*texto, ec);
  if (ec || !v.is_object()) {
    return std::unexpected(errors::Error("catalogo " + arquivo + ": nao e um objeto JSON"));
  }
  tmpl::Record textos;
  for (const auto& [chave, valor] : v.as_object()) {
    if (!valor.is_string()) {
      return std::unexpected(
          errors::Error("catalogo " + arquivo + ": " + std::string(chave) + " nao e texto"));
    }
    textos.push_back({std::string(chave), tmpl::Value(std::string(valor.as_string()))});
    chaves.emplace(chave);
  }
  return textos;
}

bool tem(const tmpl::Record& textos, std::string_view chave) {
  for (const auto& f : textos) {
    if (f.name == chave) return true;
  }
  return false;
}

}  // namespace

// The result points into kIdiomas and not into `tag`, so it stays valid after the tag is gone.
std::string_view IdiomaMaisProximo(std::string_view tag) {
  const std::string_view p = primario(tag);
  for (std::string_view idioma : kIdiomas) {
    if (igualSemCaixa(p, primario(idioma))) return idioma;
  }
  return kIdiomaPadrao;
}

const tmpl::Value& Catalogos::Textos(std::string_view idioma) const {
  auto it = textos_.find(idioma);
  // The second find is not checked: it relies on an object filled by LerCatalogos, which stores
  // the default language.
  return it != textos_.end() ? it->second : textos_.find(kIdiomaPadrao)->second;
}

std::expected<Catalogos, errors::Error> LerCatalogos(const std::string& dir) {
  Chaves todas;
  std::map<std::string, tmpl::Record, std::less<>> lidos;
  for (std::string_view idioma : kIdiomas) {
    auto textos = lerCatalogo(dir + "/" + std::string(idioma) + ".json", todas);
    if (!textos) return std::unexpected(textos.error());
    lidos.emplace(std::string(idioma), std::move(*textos));
  }
  Catalogos c;
  for (auto& [idioma, textos] : lidos) {
    // Needs the full union, so it cannot join the loop above: a key found only in the last file
    // read must also be reported as missing from the first.
    for (const auto& chave : todas) {
      if (!tem(textos, chave)) {
        return std::unexpected(
            errors::Error("catalogo " + idioma + ": falta a chave " + std::string(chave)));
      }
    }
    c.textos_.emplace(idioma, tmpl::Value(std::move(textos)));
  }
  return c;
}

Catalogos mustLerCatalogos() {
  auto c = LerCatalogos("web/templates/idiomas");
  if (!c) {
    std::string msg = c.error().Message() + "\n";
    (void)!write(STDERR_FILENO, msg.data(), msg.size());
    // _exit skips destructors and the flushing of stdio buffers, hence the message sent with a
    // plain write.
    _exit(2);
  }
  return std::move(*c);
}

}  // namespace uzonps
