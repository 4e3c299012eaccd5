/*
 * Loads one JSON catalogue per supported language and serves each as a template value.
 * LerCatalogos first reads every file while gathering the union of their keys, then checks each
 * language against that union before building the result. Any failure returns an error naming the
 * catalogue, so no partial Catalogos comes out.
 */
#include "internal/uzonps/pesquisa/catalogos.hpp"

#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <set>

#include "internal/contratos/idioma.hpp"
#include "lib/files/read_file.hpp"
#include "lib/slog/exit_line.hpp"

namespace uzonps {

namespace {

using Chaves = std::set<std::string, std::less<>>;

// Besides returning this file's texts, adds its keys to `chaves`, which the caller shares between
// all languages.
std::expected<tmpl::Record, errors::Error> LerCatalogo(const std::string& arquivo, Chaves& chaves) {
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

bool Tem(const tmpl::Record& textos, std::string_view chave) {
  for (const auto& f : textos) {
    if (f.name == chave) return true;
  }
  return false;
}

}  // namespace

const tmpl::Value& Catalogos::Textos(std::string_view idioma) const {
  auto it = textos_.find(idioma);
  // The fallback is dereferenced without a check, so the default language must be among those
  // loaded.
  return it != textos_.end() ? it->second : textos_.find(contratos::kIdiomaPadrao)->second;
}

std::expected<Catalogos, errors::Error> LerCatalogos(const std::string& dir) {
  Chaves todas;
  std::map<std::string, tmpl::Record, std::less<>> lidos;
  for (std::string_view idioma : contratos::kIdiomas) {
    auto textos = LerCatalogo(dir + "/" + std::string(idioma) + ".json", todas);
    if (!textos) return std::unexpected(textos.error());
    lidos.emplace(std::string(idioma), std::move(*textos));
  }
  Catalogos c;
  // This has to wait until all files are read: a key found only in the last file must still be
  // reported as missing from the first. Since `todas` is the union, passing here means that all
  // languages have the same keys.
  for (auto& [idioma, textos] : lidos) {
    for (const auto& chave : todas) {
      if (!Tem(textos, chave)) {
        return std::unexpected(
            errors::Error("catalogo " + idioma + ": falta a chave " + std::string(chave)));
      }
    }
    c.textos_.emplace(idioma, tmpl::Value(std::move(textos)));
  }
  return c;
}

Catalogos MustLerCatalogos() {
  auto c = LerCatalogos("web/templates/idiomas");
  if (!c) {
    slog::ExitWithLine(c.error().Message() + "\n", 2);
  }
  return std::move(*c);
}

}  // namespace uzonps
