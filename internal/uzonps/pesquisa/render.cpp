/*
 * Renders a survey form: ValorTemplate turns the record into template values, the catalogue
 * supplies the texts, and the finished page goes out in a single write.
 */
#include "internal/uzonps/pesquisa/render.hpp"

#include <string>

#include "internal/contratos/idioma.hpp"
#include "internal/uzonps/pesquisa/templates.hpp"
#include "lib/slog/logger.hpp"

namespace uzonps {

TemplateRenderer NewTemplateRenderer(tmpl::TemplateSet t, Catalogos catalogos) {
  // Both arguments move into shared const objects, so every copy of the renderer uses the same
  // template set and catalogue.
  return TemplateRenderer(std::make_shared<const tmpl::TemplateSet>(std::move(t)),
                          std::make_shared<const Catalogos>(std::move(catalogos)));
}

void TemplateRenderer::Render(http::ResponseWriter& w, std::string_view name,
                              const contratos::FormPageData& data) const {
  std::string page;
  const std::string_view idioma = data.Idioma.empty() ? contratos::kIdiomaPadrao : data.Idioma;
  auto ok = t->Execute(name, ValorTemplate(data, catalogos->Textos(idioma)), page);
  if (ok) {
    // A write that fails is the client gone, which the request log records.
    (void)w.Write(page);
    return;
  }
  // Nothing has been written to the response yet, so the status can still become 500; whatever
  // Execute left in page is dropped.
  slog::Default()->Error("erro ao renderizar template",
                         {slog::String("template", name), slog::Err(ok.error().Message())});
  w.WriteHeader(500);
  (void)w.Write("erro ao renderizar");
}

}  // namespace uzonps
