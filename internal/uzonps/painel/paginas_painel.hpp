#pragma once
// The panel's pages (the panel itself, the analysis, the comment explorer, its themes and the
// login) rendered from their templates in web/templates, which share one layout
// (painel_layout.html): the page's head and style sheet, its end and the product selector.
//
// The templates are loaded once at start-up (MustLoadPainelTemplates), before the server
// serves, and only read afterwards.
#include <expected>
#include <memory>
#include <string>

#include "internal/contratos/analise.hpp"
#include "internal/contratos/comentarios.hpp"
#include "internal/contratos/painel.hpp"
#include "lib/errors/error.hpp"
#include "lib/http/response_writer.hpp"
#include "lib/tmpl/template_set.hpp"

namespace uzonps {

// Every file painel*.html of `dir`, in byte order of their names, each a template named
// after its file, prepared for concurrent rendering.
std::expected<tmpl::TemplateSet, errors::Error> ParsePainelTemplates(const std::string& dir);
// ParsePainelTemplates("web/templates") made the set the pages render from, or the error on
// standard error and exit status 2.
void MustLoadPainelTemplates();
// Makes `t` the set the pages render from.
void SetPainelTemplates(std::shared_ptr<const tmpl::TemplateSet> t);

std::expected<std::string, errors::Error> BuildPainelHTML(const contratos::PainelDados& d);
std::expected<std::string, errors::Error> BuildAnaliseHTML(const contratos::AnaliseDados& d);
std::expected<std::string, errors::Error> BuildComentariosHTML(
    const contratos::ComentariosDados& d);
std::expected<std::string, errors::Error> BuildTemasHTML(const contratos::ComentariosDados& d);
std::expected<std::string, errors::Error> BuildLoginHTML();

// Content-Type "text/html; charset=utf-8" and status 200 with the page; when it could not be
// rendered, the log line "erro ao renderizar template" (template, err) and 500 "erro ao
// renderizar", as for the form pages.
void WritePagina(http::ResponseWriter& w, std::string_view nome,
                 const std::expected<std::string, errors::Error>& pagina);

}  // namespace uzonps
