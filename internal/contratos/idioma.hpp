#pragma once
// The languages a respondent may see the survey in, as they are stored with each survey, and
// which one a BCP 47 tag picks.
#include <array>
#include <string_view>

namespace contratos {

// The supported languages, the default first.
inline constexpr std::array<std::string_view, 3> kIdiomas = {"pt-BR", "es", "en"};
inline constexpr std::string_view kIdiomaPadrao = kIdiomas[0];

// The supported language closest to a BCP 47 tag. The primary subtag (up to the first "-" or
// "_"), compared without regard to letter case, picks it: "es-AR" gives "es", "pt-PT" gives
// "pt-BR". An empty tag, or one whose primary subtag is no supported language, gives the
// default.
std::string_view IdiomaMaisProximo(std::string_view tag);

// True when `idioma` is one of kIdiomas, exactly.
bool IdiomaSuportado(std::string_view idioma);

}  // namespace contratos
