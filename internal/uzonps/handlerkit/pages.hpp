#pragma once
// The panel's pages, every one rendered from its template in web/templates (painel*.html),
// which share one layout (painel_layout.html): the page's head and style sheet, its end and
// the product selector. The panel and the capabilities that add guarded pages to it (webhooks,
// personal data) render through here.
//
// The templates are loaded once at start-up (MustLoadPainelTemplates), before the server
// serves, and only read afterwards.
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/errors/error.hpp"
#include "lib/http/response_writer.hpp"
#include "lib/tmpl/template_set.hpp"
#include "lib/tmpl/value.hpp"

namespace uzonps {

// Every file painel*.html of `dir`, in byte order of their names, each a template named
// after its file, prepared for concurrent rendering.
std::expected<tmpl::TemplateSet, errors::Error> ParsePainelTemplates(const std::string& dir);
// ParsePainelTemplates("web/templates") made the set the pages render from, or the error on
// standard error and exit status 2.
void MustLoadPainelTemplates();
// Where a page's line on the standby's lag comes from (the template function atrasoLeitura):
// the lag in seconds when this thread's request read on the standby, else none. cmd sets it
// when a standby is configured; unset, no page shows the line.
void SetFonteAtrasoLeitura(std::optional<double> (*fonte)());
// The template function atrasoLeitura: that lag as text ("1.2"), or "".
std::expected<tmpl::Value, errors::Error> RenderAtrasoLeitura(std::span<const tmpl::Value>);
// Makes `t` the set the pages render from.
void SetPainelTemplates(std::shared_ptr<const tmpl::TemplateSet> t);

// The template `nome` executed over `v`; an error when no set is loaded or it fails.
std::expected<std::string, errors::Error> RenderPagina(std::string_view nome, const tmpl::Value& v);

// Content-Type "text/html; charset=utf-8" and `status` with the page; when it could not be
// rendered, the log line "erro ao renderizar template" (template, err) and 500 "erro ao
// renderizar", as for the form pages.
void WritePagina(http::ResponseWriter& w, std::string_view nome,
                 const std::expected<std::string, errors::Error>& pagina, int status = 200);

}  // namespace uzonps
