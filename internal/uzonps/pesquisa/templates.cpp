/*
 * Connects the HTML templates to the C++ side: it loads them together with the functions they may
 * call, and turns a survey record into the values they read. The wrappers for seq, noteEq and
 * produtoLabel check argument count and kind before calling the plain function, so a mistake in a
 * template comes back as an error value. ParseTemplates hands a loading error to its caller, while
 * mustParseTemplates ends the process.
 */
#include "internal/uzonps/pesquisa/templates.hpp"

#include <unistd.h>

#include "internal/contratos/idioma.hpp"
#include "internal/uzonps/handlerkit/pages.hpp"
#include "lib/slog/exit_line.hpp"
#include "lib/tmpl/template_dir.hpp"
#include "lib/unicode/case.hpp"
#include "lib/unicode/space.hpp"
#include "lib/unicode/utf8.hpp"

namespace uzonps {

namespace {

// Templates get a time as an integer count of microseconds since the clock's epoch, so one second
// past it is 1000000; finer digits are cut off.
tmpl::Value Instante(std::chrono::system_clock::time_point t) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  return tmpl::Value(us);
}

// An absent time becomes a default-constructed Value rather than 0, which would read as the epoch
// itself.
tmpl::Value Instante(const std::optional<std::chrono::system_clock::time_point>& t) {
  return t ? Instante(*t) : tmpl::Value();
}

// f is the calling template function's name and goes in front of the message: a text passed as a
// score gives "noteEq: want an integer".
std::expected<std::int64_t, errors::Error> inteiro(const tmpl::Value& v, std::string_view f) {
  if (v.kind() != tmpl::Value::Kind::kInt)
    return std::unexpected(errors::Error(std::string(f) + ": want an integer"));
  return v.AsInt();
}

}  // namespace

std::vector<std::int64_t> seq(std::int64_t a, std::int64_t b) {
  std::vector<std::int64_t> out;
  for (std::int64_t i = a; i <= b; ++i) {
    out.push_back(i);
    // Leaves before ++i. With b at the largest int64 the loop condition could never turn false,
    // and the increment would overflow.
    if (i == b) break;
  }
  return out;
}

bool noteEq(std::optional<std::int64_t> n, std::int64_t v) { return n && *n == v; }

std::string produtoLabel(std::string_view produto) {
  std::string texto(produto);
  // Underscores become blanks first, so the word loop has one kind of separator to handle.
  // "_meu__produto" turns into " meu  produto"; the leading blank and the double one are skipped,
  // and the result is "Meu Produto".
  std::replace(texto.begin(), texto.end(), '_', ' ');
  std::string out;
  std::string_view rest = texto;
  while (!rest.empty()) {
    std::size_t inicio = 0;
    while (inicio < rest.size()) {
      auto d = unicode::DecodeRune(rest.substr(inicio));
      if (!unicode::IsWhiteSpace(d.rune)) break;
      inicio += d.width;
    }
    rest.remove_prefix(inicio);
    // Only trailing blanks were left, so there is no further word to add.
    if (rest.empty()) break;
    std::size_t fim = 0;
    while (fim < rest.size()) {
      auto d = unicode::DecodeRune(rest.substr(fim));
      if (unicode::IsWhiteSpace(d.rune)) break;
      fim += d.width;
    }
    std::string_view palavra = rest.substr(0, fim);
    rest.remove_prefix(fim);
    if (!out.empty()) out.push_back(' ');
    auto primeiro = unicode::DecodeRune(palavra);
    if (primeiro.valid) {
      unicode::AppendRune(out, unicode::ToUpperSimple(primeiro.rune));
    } else {
      // A first character that does not decode is copied byte for byte, as there is no rune to
      // upper-case.
      out.append(palavra.substr(0, primeiro.width));
    }
    out.append(palavra.substr(primeiro.width));
  }
  return out;
}

tmpl::Funcs FuncoesTemplates() {
  tmpl::Funcs f;
  f["seq"] = [](std::span<const tmpl::Value> a) -> std::expected<tmpl::Value, errors::Error> {
    if (a.size() != 2) return std::unexpected(errors::Error("seq: want 2 arguments"));
    auto x = inteiro(a[0], "seq");
    auto y = inteiro(a[1], "seq");
    if (!x) return std::unexpected(x.error());
    if (!y) return std::unexpected(y.error());
    std::int64_t tamanho = 0;  // y - x itself overflows for far-apart ends
    // The limit is on the difference, not the count: 0 to 10000 passes and gives 10001 integers, 0
    // to 10001 is refused. When y is below x the check is skipped and the list comes out empty.
    if (*y >= *x && (__builtin_sub_overflow(*y, *x, &tamanho) || tamanho > 10000)) {
      return std::unexpected(errors::Error("seq: range too long"));
    }
    tmpl::List out;
    for (auto i : seq(*x, *y)) out.emplace_back(i);
    return tmpl::Value(std::move(out));
  };
  f["noteEq"] = [](std::span<const tmpl::Value> a) -> std::expected<tmpl::Value, errors::Error> {
    if (a.size() != 2) return std::unexpected(errors::Error("noteEq: want 2 arguments"));
    auto v = inteiro(a[1], "noteEq");
    if (!v) return std::unexpected(v.error());
    // Null is tested before inteiro, which would turn a missing score into an error; here it
    // simply equals nothing. The second argument must be an integer even then.
    if (a[0].IsNull()) return tmpl::Value(false);
    auto n = inteiro(a[0], "noteEq");
    if (!n) return std::unexpected(n.error());
    return tmpl::Value(noteEq(*n, *v));
  };
  f["produtoLabel"] =
      [](std::span<const tmpl::Value> a) -> std::expected<tmpl::Value, errors::Error> {
    if (a.size() != 1 || a[0].kind() != tmpl::Value::Kind::kText) {
      return std::unexpected(errors::Error("produtoLabel: want one text"));
    }
    return tmpl::Value(produtoLabel(a[0].AsText()));
  };
  // The panel's layout is in the same folder, and uses it.
  f["atrasoLeitura"] = RenderAtrasoLeitura;
  return f;
}

std::expected<tmpl::TemplateSet, errors::Error> ParseTemplates(const std::string& dir) {
  return tmpl::ParseDir(dir, "", FuncoesTemplates());
}

tmpl::TemplateSet mustParseTemplates() {
  auto set = ParseTemplates("web/templates");
  if (!set) {
    // The process ends here, so the dereference below is reached only when the set holds a value.
    slog::ExitWithLine(set.error().Message() + "\n", 2);
  }
  return std::move(*set);
}

tmpl::Value ValorTemplate(const contratos::FormPageData& d, const tmpl::Value& textos) {
  const auto& r = d.Reg;
  // TemNota goes beside Nota so that a template can tell a score of 0 from no score.
  tmpl::Record reg = {
      {"ProdutoNome", r.ProdutoNome},
      {"ID", r.ID},
      {"Status", r.Status},
      {"Nota", tmpl::Value(r.Nota)},
      {"TemNota", r.Nota.has_value()},
      {"Justificativa", tmpl::Value(r.Justificativa)},
      {"PedidoCriadoEm", Instante(r.PedidoCriadoEm)},
      {"RespondidoEm", Instante(r.RespondidoEm)},
  };
  // An empty language falls back to the default just as in Render, which picks the texts, so
  // Idioma and T agree on the page.
  return tmpl::Value(
      tmpl::Record{{"Produto", d.Produto},
                   {"ID", d.ID},
                   {"Reg", tmpl::Value(std::move(reg))},
                   {"Idioma", d.Idioma.empty() ? contratos::kIdiomaPadrao : d.Idioma},
                   {"Cor", d.Cor},
                   {"NotaMinima", d.NotaMinima},
                   {"T", textos}});
}

}  // namespace uzonps
