/*
 * Serves one Markdown file as an HTML page, converting it when nothing is cached or when its
 * modification time differs from the cached one. A GET or HEAD goes through renderIfNeeded, which
 * under the lock compares times, reads, converts, makes code blocks focusable and puts the result
 * into the fixed template. Page and time are stored together once the steps have succeeded. A
 * failure drops both, so the client gets the reason instead of an old page and the next request
 * tries again.
 */
#include "internal/uzonps/readme/readme_page.hpp"

#include <sys/stat.h>

#include <utility>

#include "lib/files/read_file.hpp"
#include "lib/markdown/to_html.hpp"

namespace uzonps {
namespace {

// Has to match the line in kModelo letter for letter, because Embrulhar cuts the template there.
constexpr std::string_view kMarcador = "<!--CONTEUDO_README-->";

// The pre:focus-visible rule goes with the tabindex that BlocosDeCodigoFocaveis adds: it shows
// which code block the keyboard has reached.
constexpr std::string_view kModelo = R"(<!doctype html>
<html lang="pt-br">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>u-zo.nps • README</title>
<style>
body{font-family:system-ui,-apple-system,Segoe UI,Roboto,Helvetica,Arial,sans-serif;margin:0;background:#fafafa;color:#111}
.wrap{max-width:980px;margin:0 auto;padding:24px}
.card{background:#fff;border:1px solid #e5e5e5;border-radius:12px;padding:22px}
h1,h2,h3{margin-top:1.2em}
pre{background:#0b1020;color:#e6e6e6;padding:14px;border-radius:12px;overflow:auto}
pre:focus-visible{outline:3px solid #2563eb;outline-offset:2px}
code{font-family:ui-monospace,SFMono-Regular,Menlo,Monaco,Consolas,"Liberation Mono","Courier New",monospace;overflow-wrap:anywhere}
table{border-collapse:collapse;width:100%}
th,td{border:1px solid #e5e5e5;padding:8px;text-align:left}
a{color:#111}
.muted{color:#666;font-size:12px}
</style>
</head>
<body>
<main class="wrap">
<div class="card">
<!--CONTEUDO_README-->
<p class="muted" style="margin-top:16px">Página gerada automaticamente a partir de README.md</p>
</div>
</main>
</body>
</html>
)";

// Equality rather than order, so a file replaced by one with an older time is converted again as
// well.
bool SameInstant(const std::timespec& a, const std::timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A code block scrolls sideways on a narrow screen, so it must be reachable by keyboard to be
// scrolled without a mouse. Raw HTML never passes the converter, so every "<pre>" in its output
// opens a code block.
std::string BlocosDeCodigoFocaveis(std::string_view html) {
  constexpr std::string_view kPre = "<pre>";
  constexpr std::string_view kPreFocavel = "<pre tabindex=\"0\">";
  std::string out;
  // A first estimate: each code block makes the output 13 characters longer than the input.
  out.reserve(html.size());
  for (std::size_t at; (at = html.find(kPre)) != std::string_view::npos;) {
    // "a<pre>b" adds "a" and the new tag to the output, and the search goes on in "b". The input
    // is cut past the tag, so the same one is not found twice.
    out.append(html.substr(0, at)).append(kPreFocavel);
    html.remove_prefix(at + kPre.size());
  }
  out.append(html);
  return out;
}

std::string Embrulhar(std::string_view conteudo) {
  // Only the template is searched, so the same marker text in the converted README has no effect.
  auto at = kModelo.find(kMarcador);
  std::string page;
  page.reserve(kModelo.size() + conteudo.size());
  page.append(kModelo.substr(0, at));
  page.append(conteudo);
  page.append(kModelo.substr(at + kMarcador.size()));
  return page;
}

}  // namespace

// Inside the parentheses the names mean the parameters, which hide the members of the same name.
ReadmePage::ReadmePage(std::string caminho, ConversorMarkdown converter)
    : caminho(std::move(caminho)), converter(std::move(converter)) {}

std::shared_ptr<ReadmePage> NewReadmePage(std::string caminho) {
  return NewReadmePage(std::move(caminho), markdown::ToHTML);
}

std::shared_ptr<ReadmePage> NewReadmePage(std::string caminho, ConversorMarkdown converter) {
  return std::make_shared<ReadmePage>(std::move(caminho), std::move(converter));
}

void ReadmePage::ServeHTTP(http::ResponseWriter& w, http::Request& r) {
  if (r.method != "GET" && r.method != "HEAD") {
    w.WriteHeader(405);
    return;
  }
  // The failure text arrives as a copy, so errMsg is not read outside the lock. HEAD renders too,
  // which gives it the status a GET would get.
  auto page = renderIfNeeded();
  if (!page) {
    w.Header().Set("Content-Type", "text/plain; charset=utf-8");
    w.WriteHeader(404);
    (void)w.Write(page.error());
    return;
  }
  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  w.WriteHeader(200);
  if (r.method != "HEAD") (void)w.Write(**page);
}

// Call with `mu` held. A page already handed out lives on through its own shared_ptr.
void ReadmePage::DropCache(std::string msg) {
  errMsg = std::move(msg);
  html.reset();
  ultimoMTime = {};
}

std::expected<ReadmePage::Pagina, std::string> ReadmePage::renderIfNeeded() {
  std::lock_guard lock(mu);
  struct stat st;
  if (::stat(caminho.c_str(), &st) != 0) {
    DropCache("README não encontrado: " + caminho);
    return std::unexpected(errMsg);
  }
  // The time is taken before the read, so a file changed while it is read is converted
  // again on the next request.
  if (html && SameInstant(st.st_mtim, ultimoMTime)) return html;

  auto md = files::ReadFile(caminho);
  if (!md) {
    DropCache("erro ao ler README");
    return std::unexpected(errMsg);
  }
  auto conteudo = converter(*md);
  if (!conteudo) {
    DropCache("erro ao renderizar README");
    return std::unexpected(errMsg);
  }
  html = std::make_shared<const std::string>(Embrulhar(BlocosDeCodigoFocaveis(*conteudo)));
  errMsg.clear();
  ultimoMTime = st.st_mtim;
  return html;
}

}  // namespace uzonps
