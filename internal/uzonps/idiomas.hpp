#pragma once
// The languages a respondent may see the survey in: which one a BCP 47 tag picks, and the
// message catalogue of each, the texts the form templates show.
#include <array>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "lib/errors/error.hpp"
#include "lib/tmpl/value.hpp"

namespace uzonps {

// The supported languages, the default first.
inline constexpr std::array<std::string_view, 3> kIdiomas = {"pt-BR", "es", "en"};
inline constexpr std::string_view kIdiomaPadrao = kIdiomas[0];

// The supported language closest to a BCP 47 tag. The primary subtag (up to the first "-" or
// "_"), compared without regard to letter case, picks it: "es-AR" gives "es", "pt-PT" gives
// "pt-BR". An empty tag, or one whose primary subtag is no supported language, gives the
// default.
std::string_view IdiomaMaisProximo(std::string_view tag);

// Every supported language's texts, each a record of key and text for the templates.
class Catalogos {
 public:
  // The texts of `idioma`, one of kIdiomas.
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
Catalogos mustLerCatalogos();

}  // namespace uzonps
