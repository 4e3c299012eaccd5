#pragma once
// The panel's pages (the panel itself, the analysis, the comment explorer, its themes and the
// login) rendered from their templates in web/templates, which share one layout
// (painel_layout.html): the page's head and style sheet, its end and the product selector.
//
// The template set is given once at start-up (DefinirTemplatesPainel), before the server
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

void DefinirTemplatesPainel(std::shared_ptr<const tmpl::TemplateSet> t);

std::expected<std::string, errors::Error> paginaPainel(const contratos::PainelDados& d);
std::expected<std::string, errors::Error> paginaAnalise(const contratos::AnaliseDados& d);
std::expected<std::string, errors::Error> paginaComentarios(const contratos::ComentariosDados& d);
std::expected<std::string, errors::Error> paginaTemas(const contratos::ComentariosDados& d);
std::expected<std::string, errors::Error> paginaLogin();

// Content-Type "text/html; charset=utf-8" and status 200 with the page; when it could not be
// rendered, the log line "erro ao renderizar template" (template, err) and 500 "erro ao
// renderizar", as for the form pages.
void enviarPagina(http::ResponseWriter& w, std::string_view nome,
                  const std::expected<std::string, errors::Error>& pagina);

}  // namespace uzonps
