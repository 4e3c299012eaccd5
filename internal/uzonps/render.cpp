/*
 * Fills a named form template into a string and sends it as the response body. The page is built
 * whole in memory first, so a template that fails halfway has sent nothing and the client can
 * still get a plain 500.
 */
#include "internal/uzonps/render.hpp"

#include <string>

#include "internal/uzonps/templates.hpp"
#include "lib/log/logger.hpp"

namespace uzonps {

// The set is moved into a shared const object, so rendering cannot alter it.
TemplateRenderer NewTemplateRenderer(tmpl::TemplateSet t) {
  return TemplateRenderer(std::make_shared<const tmpl::TemplateSet>(std::move(t)));
}

void TemplateRenderer::Render(http::ResponseWriter& w, std::string_view name,
                              const contratos::FormPageData& data) const {
  std::string page;
  std::string err;
  if (auto ok = t->Execute(name, valorTemplate(data), page); !ok) {
    err = std::move(ok.error());
  } else if (auto sent = w.Write(page); !sent) {
    err = sent.error().Message();
  } else {
    return;
  }
  slog::Default()->Error("erro ao renderizar template",
                         {slog::String("template", name), slog::Err(err)});
  w.WriteHeader(500);
  (void)w.Write("erro ao renderizar");
}

}  // namespace uzonps
