#pragma once
// Loading the form templates at start-up, and the functions the templates may call.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/contratos/registro.hpp"
#include "lib/errors/error.hpp"
#include "lib/tmpl/funcs.hpp"
#include "lib/tmpl/template_set.hpp"
#include "lib/tmpl/value.hpp"

namespace uzonps {

// The integers from a to b inclusive; empty when b < a.
std::vector<std::int64_t> seq(std::int64_t a, std::int64_t b);
// True when the optional score is present and equal to v.
bool noteEq(std::optional<std::int64_t> n, std::int64_t v);
// A display label: "_" as blanks, words split at white space, each word's first character
// upper-cased (the rest kept), joined by one blank. "meu_produto" gives "Meu Produto".
std::string produtoLabel(std::string_view produto);

// The table of seq, noteEq and produtoLabel as the templates call them.
tmpl::Funcs FuncoesTemplates();

// Every file web/templates/*.html of the working directory, in byte order of their names,
// each a template named after its file, prepared for concurrent rendering.
std::expected<tmpl::TemplateSet, errors::Error> ParseTemplates(const std::string& dir);
// ParseTemplates("web/templates"), or the error on standard error and exit status 2.
tmpl::TemplateSet mustParseTemplates();

// The values the form templates see; `textos` is the catalogue of the form's language.
tmpl::Value ValorTemplate(const contratos::FormPageData& d, const tmpl::Value& textos);

}  // namespace uzonps
