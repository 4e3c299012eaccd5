/*
 * Serves a page on webhook deliveries and the action that sends a dead one again. pagina fills a
 * Dados from the database and hands it to montarPagina, which turns it and the configuration into
 * HTML without touching the database. A read error becomes a message on the page instead of an
 * error status. reenviar handles the form shown beside each dead delivery and, on success,
 * redirects back to the page. The handlers share the pool and keep no state of their own between
 * requests.
 */
#include "internal/webhooks/painel.hpp"

#include <fmt/format.h>

#include "internal/db/webhooks.hpp"
#include "internal/uzonps/painel_page.hpp"
#include "lib/http/form.hpp"
#include "lib/http/html_escape.hpp"
#include "lib/http/responses.hpp"
#include "lib/http/url.hpp"
#include "lib/slog/logger.hpp"

namespace webhooks {

namespace {

// Limits the rows of each of the three delivery lists; the counts per destination are not
// affected.
constexpr int kLinhas = 50;

std::string esc(std::string_view s) { return http::HtmlEscape(s); }
// Missing and empty text both show as a dash. Other text is escaped here, so callers must not
// escape it again.
std::string ouTraco(const std::optional<std::string>& s) {
  return s && !s->empty() ? esc(*s) : "-";
}
std::string ouTraco(const std::optional<int>& n) { return n ? std::to_string(*n) : "-"; }

// Opens elements that fecharTabela closes, so the two calls must come in pairs around the rows.
// `titulo` and `colunas` go in unescaped and must be fixed text.
void abrirTabela(std::string& out, std::string_view titulo,
                 std::initializer_list<std::string_view> colunas) {
  out += fmt::format(
      "<div class=\"card\" style=\"margin-top:12px\">\n<h2 style=\"margin:0 0 8px;font-size:18px\">"
      "{0}</h2>\n<div class=\"rolagem\" tabindex=\"0\" role=\"region\" aria-label=\"{0}\">"
      "<table>\n<thead><tr>",
      titulo);
  for (auto c : colunas) out += fmt::format("<th scope=\"col\">{}</th>", c);
  out += "</tr></thead>\n<tbody>\n";
}

// `colunas` must equal the number of headings given to abrirTabela, so that the placeholder row
// spans the whole table.
void fecharTabela(std::string& out, bool vazia, int colunas) {
  if (vazia)
    out += fmt::format("<tr><td colspan=\"{}\" class=\"muted\">nenhuma</td></tr>\n", colunas);
  out += "</tbody>\n</table></div>\n</div>\n";
}

std::string lista(const std::vector<std::string>& v) {
  // An empty filter list is shown as no restriction, not as a blank cell.
  if (v.empty()) return "todos";
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ", ") + esc(s);
  return out;
}

// What one page shows besides the configuration. An empty `erro` means that the reads succeeded;
// otherwise the lists not read stay empty.
struct Dados {
  std::vector<db::ContagemDestino> contagens;
  std::vector<db::EntregaListada> recentes, pendentes, mortas;
  std::string erro;
};

std::string montarPagina(const Configuracao& cfg, const Dados& d) {
  std::string out = R"(<!doctype html>
<html lang="pt-br">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>u-zo.nps • Webhooks</title>
<style>
)";
  out += uzonps::estiloPainel();
  out +=
      "</style>\n</head>\n<body>\n<main>\n<div class=\"card\">\n"
      "<h1 style=\"margin:0 0 8px\">u-zo.nps • Webhooks</h1>\n";
  if (!d.erro.empty()) out += "<p class=\"badge\">" + esc(d.erro) + "</p>\n";
  out +=
      "<p class=\"atalhos\"><a href=\"/painel\">Painel</a></p>\n"
      "<p class=\"muted\">Horários em UTC. Entrega ao menos uma vez: o receptor descarta "
      "repetições pelo id do evento.</p>\n</div>\n";

  abrirTabela(
      out, "Destinos",
      {"Nome", "URL", "Formato", "Filtro", "Produtos", "Inquilinos", "Pendentes", "Mortas"});
  // Rows follow the configuration: a destination without a count shows 0 and 0, and counts for a
  // name that is not configured are left out.
  for (const auto& dest : cfg.destinos) {
    std::int64_t pendentes = 0, mortas = 0;
    for (const auto& c : d.contagens) {
      if (c.destino == dest.nome()) pendentes = c.pendentes, mortas = c.mortas;
    }
    out += fmt::format(
        "<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td>"
        "<td>{}</td></tr>\n",
        esc(dest.nome()), esc(UrlVisivel(dest.url)),
        dest.formato == Formato::Chat ? "chat" : "evento",
        dest.filtro.somenteDetratores ? "detratores" : "todas", lista(dest.filtro.produtos),
        lista(dest.filtro.inquilinos), pendentes, mortas);
  }
  fecharTabela(out, cfg.destinos.empty(), 8);

  abrirTabela(out, "Últimas entregas",
              {"Tentativa em", "Destino", "Evento", "Tipo", "Produto", "Estado", "Tentativas",
               "Status", "Latência (ms)", "Erro"});
  for (const auto& e : d.recentes) {
    out += fmt::format(
        "<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td>"
        "<td>{}</td><td>{}</td><td>{}</td></tr>\n",
        ouTraco(e.ultimaTentativaEm), esc(e.destino), esc(e.eventoID), esc(e.tipo), esc(e.produto),
        esc(e.estado), e.tentativas, ouTraco(e.ultimoStatus), ouTraco(e.ultimaLatenciaMs),
        ouTraco(e.ultimoErro));
  }
  fecharTabela(out, d.recentes.empty(), 10);

  abrirTabela(
      out, "Pendentes",
      {"Evento criado em", "Destino", "Evento", "Tipo", "Tentativas", "Próxima em", "Último erro"});
  for (const auto& e : d.pendentes) {
    out += fmt::format(
        "<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>\n",
        esc(e.criadoEm), esc(e.destino), esc(e.eventoID), esc(e.tipo), e.tentativas,
        esc(e.proximaEm), ouTraco(e.ultimoErro));
  }
  fecharTabela(out, d.pendentes.empty(), 7);

  abrirTabela(
      out, "Mortas",
      {"Evento criado em", "Destino", "Evento", "Tipo", "Tentativas", "Último erro", "Ação"});
  for (const auto& e : d.mortas) {
    // Both hidden fields are needed because ReenviarMorta is given the event and the destination
    // together to find the delivery.
    out += fmt::format(
        "<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>"
        "<form method=\"POST\" action=\"/painel/webhooks/reenviar\">"
        "<input type=\"hidden\" name=\"evento\" value=\"{}\">"
        "<input type=\"hidden\" name=\"destino\" value=\"{}\">"
        "<button type=\"submit\">Reenviar</button></form></td></tr>\n",
        esc(e.criadoEm), esc(e.destino), esc(e.eventoID), esc(e.tipo), e.tentativas,
        ouTraco(e.ultimoErro), esc(e.eventoID), esc(e.destino));
  }
  fecharTabela(out, d.mortas.empty(), 7);
  out += "</main>\n</body>\n</html>\n";
  return out;
}

void pagina(const Configuracao& cfg, pg::Pool& pool, http::ResponseWriter& w, http::Request& r) {
  const ctx::Context& c = r.context;
  Dados d;
  // Logs the real cause and leaves only a general message for the page. Setting `d.erro` is also
  // what stops the list queries below.
  auto falhou = [&](std::string_view msg, const pg::Error& err) {
    slog::Default()->Error(msg, {slog::Err(err.Message())});
    d.erro = "erro ao ler as entregas";
  };
  if (auto v = db::ContarEntregas(c, pool); v) {
    d.contagens = std::move(*v);
  } else {
    falhou("erro ao contar entregas", v.error());
  }
  // Pairs each list with the field it fills. After a failure, of the counts or of an earlier list,
  // no further query runs.
  for (auto [lista, destino] :
       {std::pair{db::Lista::Recentes, &d.recentes}, std::pair{db::Lista::Pendentes, &d.pendentes},
        std::pair{db::Lista::Mortas, &d.mortas}}) {
    if (!d.erro.empty()) break;
    auto v = db::ListarEntregas(c, pool, lista, kLinhas);
    if (!v) {
      falhou("erro ao listar entregas", v.error());
      break;
    }
    *destino = std::move(*v);
  }
  const std::string html = montarPagina(cfg, d);
  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  // The status is 200 even with `d.erro` set, since the configured destinations can still be
  // shown.
  w.WriteHeader(200);
  (void)w.Write(html);
}

// Answers 400 for a form that cannot be parsed, 500 for a database error and 404 when nothing was
// resent; only then comes the redirect.
void reenviar(pg::Pool& pool, http::ResponseWriter& w, http::Request& r) {
  auto form = http::ParseForm(r);
  if (!form) {
    w.WriteHeader(400);
    (void)w.Write("formulario invalido");
    return;
  }
  const std::string_view evento = form->Get("evento"), destino = form->Get("destino");
  // No delivery holds a NUL, which PostgreSQL text cannot store anyway.
  const bool nul = evento.find('\0') != evento.npos || destino.find('\0') != destino.npos;
  // A NUL in either field takes the path of an unknown delivery: 404, without a query.
  auto ok = nul ? std::expected<bool, pg::Error>(false)
                : db::ReenviarMorta(r.context, pool, evento, destino);
  if (!ok) {
    slog::Default()->Error("erro ao reenviar entrega", {slog::Err(ok.error().Message())});
    w.WriteHeader(500);
    (void)w.Write("db");
    return;
  }
  if (!*ok) {
    w.WriteHeader(404);
    (void)w.Write("nao encontrado");
    return;
  }
  // A 303 makes the browser fetch the page with GET, so reloading it does not post the form again.
  http::Redirect(w, r, "/painel/webhooks", 303);
}

}  // namespace

// The page's form posts to `/painel/webhooks/reenviar` while the route here is
// `/webhooks/reenviar`, so `guardado` must be mounted under `/painel`. The handlers capture the
// shared pointers by value, which keeps the configuration and the pool alive as long as the
// routes.
void RegistrarPainel(http::Router& guardado, std::shared_ptr<const Configuracao> cfg,
                     std::shared_ptr<pg::Pool> pool) {
  guardado.Get("/webhooks", [cfg, pool](http::ResponseWriter& w, http::Request& r) {
    pagina(*cfg, *pool, w, r);
  });
  guardado.Post("/webhooks/reenviar",
                [pool](http::ResponseWriter& w, http::Request& r) { reenviar(*pool, w, r); });
}

}  // namespace webhooks
