/*
 * Keeps one shared template set and renders the panel's pages from it. Parsing registers the
 * function atrasoLeitura, which asks a replaceable source each time a template calls it.
 * RenderPagina builds the whole page as text, and WritePagina then sends either that text or a
 * 500.
 */
#include "internal/uzonps/handlerkit/pages.hpp"

#include <fmt/format.h>

#include <atomic>
#include <optional>
#include <span>

#include "lib/slog/exit_line.hpp"
#include "lib/slog/logger.hpp"
#include "lib/tmpl/template_dir.hpp"

namespace uzonps {

namespace {

// The set is replaced without a lock, so SetPainelTemplates must run before other threads render.
std::shared_ptr<const tmpl::TemplateSet>& Templates() {
  static std::shared_ptr<const tmpl::TemplateSet> t;
  return t;
}

std::atomic<std::optional<double> (*)()> fonteAtraso{nullptr};

}  // namespace

std::expected<tmpl::Value, errors::Error> RenderAtrasoLeitura(std::span<const tmpl::Value>) {
  // Loaded once into a local, so the null test and the call see the same pointer even if another
  // thread stores a new one.
  auto fonte = fonteAtraso.load();
  const std::optional<double> atraso = fonte ? fonte() : std::nullopt;
  if (!atraso) return tmpl::Value(std::string());
  return tmpl::Value(fmt::format("{:.1f}", *atraso));
}

namespace {}  // namespace

std::expected<tmpl::TemplateSet, errors::Error> ParsePainelTemplates(const std::string& dir) {
  return tmpl::ParseDir(dir, "painel", {{"atrasoLeitura", RenderAtrasoLeitura}});
}

void MustLoadPainelTemplates() {
  auto set = ParsePainelTemplates("web/templates");
  if (!set) {
    // The process has to end here, since *set below is valid only after a successful parse.
    slog::ExitWithLine(set.error().Message() + "\n", 2);
  }
  SetPainelTemplates(std::make_shared<const tmpl::TemplateSet>(std::move(*set)));
}

void SetFonteAtrasoLeitura(std::optional<double> (*fonte)()) { fonteAtraso.store(fonte); }

void SetPainelTemplates(std::shared_ptr<const tmpl::TemplateSet> t) { Templates() = std::move(t); }

std::expected<std::string, errors::Error> RenderPagina(std::string_view nome,
                                                       const tmpl::Value& v) {
  const auto& t = Templates();
  if (!t) return std::unexpected(errors::Error("templates do painel nao carregados"));
  std::string out;
  // On failure the partly filled text is dropped, so no half page reaches the client.
  if (auto ok = t->Execute(nome, v, out); !ok) return std::unexpected(ok.error());
  return out;
}

void WritePagina(http::ResponseWriter& w, std::string_view nome,
                 const std::expected<std::string, errors::Error>& pagina, int status) {
  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  if (!pagina) {
    slog::Default()->Error("erro ao renderizar template",
                           {slog::String("template", nome), slog::Err(pagina.error().Message())});
    w.WriteHeader(500);
    (void)w.Write("erro ao renderizar");
    return;
  }
  w.WriteHeader(status);
  (void)w.Write(*pagina);
}

}  // namespace uzonps
