#pragma once
// A program's pages, read from the template files of one folder.
#include <expected>
#include <string>
#include <string_view>

#include "lib/errors/error.hpp"
#include "lib/tmpl/funcs.hpp"
#include "lib/tmpl/template_set.hpp"

namespace tmpl {

// Every file of `dir` named `<prefix>*.html` (a name that is only ".html" is no template),
// parsed in name order under its file name and prepared. Errors: none match ("template:
// pattern matches no files: `<dir>/<prefix>*.html`"), a file that cannot be read, a parse or
// prepare error.
std::expected<TemplateSet, errors::Error> ParseDir(const std::string& dir, std::string_view prefix,
                                                   Funcs funcs = {});

}  // namespace tmpl
