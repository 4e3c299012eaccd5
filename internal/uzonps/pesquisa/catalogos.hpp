#pragma once
// The message catalogue of each language the form speaks: the texts the form templates show.
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "lib/errors/error.hpp"
#include "lib/tmpl/value.hpp"

namespace uzonps {

// Every supported language's texts (contratos::kIdiomas), each a record of key and text for
// the templates.
class Catalogos {
 public:
  // The texts of `idioma`; the default language's for one that is not supported.
  const tmpl::Value& Textos(std::string_view idioma) const;

 private:
  friend std::expected<Catalogos, errors::Error> LerCatalogos(const std::string& dir);
  std::map<std::string, tmpl::Value, std::less<>> textos_;
};

// Reads DIR/<idioma>.json for every supported language: one JSON object whose values are all
// texts. Fails when a file is missing or malformed, or when one language lacks a key that
// another has, so a page can never show a language half translated.
std::expected<Catalogos, errors::Error> LerCatalogos(const std::string& dir);
// LerCatalogos("web/templates/idiomas"), or the error on standard error and exit status 2.
Catalogos MustLerCatalogos();

}  // namespace uzonps
