#pragma once
// Rendering a form template into a response. The page is rendered into memory first and
// sent only when complete, so a failure never reaches the client as a partial 200 page.
#include <memory>
#include <string_view>

#include "internal/contratos/registro.hpp"
#include "internal/uzonps/pesquisa/catalogos.hpp"
#include "lib/http/response_writer.hpp"
#include "lib/tmpl/template_set.hpp"

namespace uzonps {

class TemplateRenderer {
 public:
  TemplateRenderer(std::shared_ptr<const tmpl::TemplateSet> t,
                   std::shared_ptr<const Catalogos> catalogos)
      : t(std::move(t)), catalogos(std::move(catalogos)) {}

  // Writes template `name` for `data`, with the texts of data.Idioma (the default language's
  // when empty); the caller sets Content-Type first. On failure logs
  // ERROR "erro ao renderizar template" (template, err) and answers 500 "erro ao renderizar".
  void Render(http::ResponseWriter& w, std::string_view name,
              const contratos::FormPageData& data) const;

 private:
  std::shared_ptr<const tmpl::TemplateSet> t;
  std::shared_ptr<const Catalogos> catalogos;
};

TemplateRenderer NewTemplateRenderer(tmpl::TemplateSet t, Catalogos catalogos);

}  // namespace uzonps
