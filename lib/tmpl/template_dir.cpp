/*
 * Turns a folder into a ready template set: it gathers the matching names, sorts them, parses each
 * file in turn and prepares the set last, because Parse refuses once a set is prepared. The first
 * failure ends the call and drops the half-built set.
 */
#include "lib/tmpl/template_dir.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "lib/files/read_file.hpp"

namespace tmpl {

std::expected<TemplateSet, errors::Error> ParseDir(const std::string& dir, std::string_view prefix,
                                                   Funcs funcs) {
  std::vector<std::string> nomes;
  std::error_code ec;
  // A folder that cannot be opened sets ec, so the loop body never runs and the caller gets the
  // no-match error below.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string nome = it->path().filename().string();
    if (nome.size() > 5 && nome.starts_with(prefix) && nome.ends_with(".html")) {
      nomes.push_back(std::move(nome));
    }
  }
  // Directory order is unspecified; sorting settles which file's error comes first and which of
  // two clashing defines is refused.
  std::sort(nomes.begin(), nomes.end());
  if (nomes.empty()) {
    return std::unexpected(errors::Error("template: pattern matches no files: `" + dir + "/" +
                                         std::string(prefix) + "*.html`"));
  }
  TemplateSet set(std::move(funcs));
  for (const auto& nome : nomes) {
    auto texto = files::ReadFile(dir + "/" + nome);
    if (!texto) return std::unexpected(texto.error().Wrap("template"));
    if (auto ok = set.Parse(nome, *texto); !ok) return std::unexpected(ok.error());
  }
  if (auto ok = set.Prepare(); !ok) return std::unexpected(ok.error());
  return set;
}

}  // namespace tmpl
