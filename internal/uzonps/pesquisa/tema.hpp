#pragma once
// The vendor's colour on the survey form: the selected score, the primary button and the
// focus ring take it, each with white text or on the white page.
#include <optional>
#include <string>
#include <string_view>

namespace uzonps {

// The colour as six lower-case hex digits ("5b21b6") when `cor` is six hex digits, without
// "#", in either case, and keeps a contrast of at least 4.5:1 against white (the WCAG ratio
// for text); nullopt for anything else, and the form keeps its own colours.
std::optional<std::string> CorDoTema(std::string_view cor);

}  // namespace uzonps
