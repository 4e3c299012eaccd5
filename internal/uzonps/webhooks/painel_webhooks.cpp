#include "internal/uzonps/webhooks/painel_webhooks.hpp"

#include <fmt/format.h>

#include "internal/contratos/instante.hpp"
#include "internal/contratos/zona.hpp"
#include "internal/db/store.hpp"
#include "internal/uzonps/painel/painel_estilo.hpp"
#include "internal/uzonps/painel/painel_page.hpp"
#include "lib/http/form.hpp"
#include "lib/http/html_escape.hpp"
#include "lib/http/responses.hpp"
#include "lib/http/url.hpp"
#include "lib/slog/logger.hpp"

namespace uzonps {

namespace {

constexpr int kLinhas = 50;

std::string Esc(std::string_view s) { return http::HtmlEscape(s); }
std::string OrDash(const std::optional<std::string>& s) { return s && !s->empty() ? Esc(*s) : "-"; }
std::string OrDash(const std::optional<int>& n) { return n ? std::to_string(*n) : "-"; }
std::string OrDash(const std::optional<std::chrono::system_clock::time_point>& t) {
  return t ? contratos::InstanteRFC3339(*t) : "-";
}

void OpenTable(std::string& out, std::string_view titulo,
               std::initializer_list<std::string_view> colunas) {
  out += fmt::format(
      "<div class=\"card\" style=\"margin-top:12px\">\n<h2 style=\"margin:0 0 8px;font-size:18px\">"
      "{0}</h2>\n<div class=\"rolagem\" tabindex=\"0\" role=\"region\" aria-label=\"{0}\">"
      "<table>\n<thead><tr>",
      titulo);
  for (auto c : colunas) out += fmt::format("<th scope=\"col\">{}</th>", c);
  out += "</tr></thead>\n<tbody>\n";
}

void CloseTable(std::string& out, bool vazia, int colunas) {
  if (vazia)
    out += fmt::format("<tr><td colspan=\"{}\" class=\"muted\">nenhuma</td></tr>\n", colunas);
  out += "</tbody>\n</table></div>\n</div>\n";
}

std::string JoinLista(const std::vector<std::string>& v) {
  if (v.empty()) return "todos";
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ", ") + Esc(s);
  return out;
}

struct Dados {
  std::vector<db::ContagemDestino> contagens;
  std::vector<db::EntregaListada> recentes, pendentes, mortas;
  std::string erro;
};

std::string BuildWebhooksHTML(const WebhookConfig& cfg, const Dados& d) {
  std::string out = R"(<!doctype html>
<html lang="pt-br">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>u-zo.nps • Webhooks</title>
<style>
)";
  out += uzonps::EstiloPainel();
  out +=
      "</style>\n</head>\n<body>\n<main>\n<div class=\"card\">\n"
      "<h1 style=\"margin:0 0 8px\">u-zo.nps • Webhooks</h1>\n";
  if (!d.erro.empty()) out += "<p class=\"badge\">" + Esc(d.erro) + "</p>\n";
  out +=
      "<p class=\"atalhos\"><a href=\"/painel\">Painel</a></p>\n"
      "<p class=\"muted\">Horários no fuso " +
      Esc(contratos::NomeZona()) +
      ". Entrega ao menos uma vez: o receptor descarta repetições pelo id do evento.</p>\n"
      "</div>\n";

  OpenTable(out, "Destinos",
            {"Nome", "URL", "Formato", "Filtro", "Produtos", "Inquilinos", "Pendentes", "Mortas"});
  for (const auto& dest : cfg.destinos) {
    std::int64_t pendentes = 0, mortas = 0;
    for (const auto& c : d.contagens) {
      if (c.destino == dest.Nome()) pendentes = c.pendentes, mortas = c.mortas;
    }
    out += fmt::format(
        "<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td>"
        "<td>{}</td></tr>\n",
        Esc(dest.Nome()), Esc(VisibleURL(dest.url)),
        dest.formato == WebhookFormato::Chat ? "chat" : "evento",
        dest.filtro.somenteDetratores ? "detratores" : "todas", JoinLista(dest.filtro.produtos),
        JoinLista(dest.filtro.inquilinos), pendentes, mortas);
  }
  CloseTable(out, cfg.destinos.empty(), 8);

  OpenTable(out, "Últimas entregas",
            {"Tentativa em", "Destino", "Evento", "Tipo", "Produto", "Estado", "Tentativas",
             "Status", "Latência (ms)", "Erro"});
  for (const auto& e : d.recentes) {
    out += fmt::format(
        "<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td>"
        "<td>{}</td><td>{}</td><td>{}</td></tr>\n",
        OrDash(e.ultimaTentativaEm), Esc(e.destino), Esc(e.eventoID), Esc(e.tipo), Esc(e.produto),
        Esc(e.estado), e.tentativas, OrDash(e.ultimoStatus), OrDash(e.ultimaLatenciaMs),
        OrDash(e.ultimoErro));
  }
  CloseTable(out, d.recentes.empty(), 10);

  OpenTable(
      out, "Pendentes",
      {"Evento criado em", "Destino", "Evento", "Tipo", "Tentativas", "Próxima em", "Último erro"});
  for (const auto& e : d.pendentes) {
    out += fmt::format(
        "<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>\n",
        contratos::InstanteRFC3339(e.criadoEm), Esc(e.destino), Esc(e.eventoID), Esc(e.tipo),
        e.tentativas, contratos::InstanteRFC3339(e.proximaEm), OrDash(e.ultimoErro));
  }
  CloseTable(out, d.pendentes.empty(), 7);

  OpenTable(out, "Mortas",
            {"Evento criado em", "Destino", "Evento", "Tipo", "Tentativas", "Último erro", "Ação"});
  for (const auto& e : d.mortas) {
    out += fmt::format(
        "<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>"
        "<form method=\"POST\" action=\"/painel/webhooks/reenviar\">"
        "<input type=\"hidden\" name=\"evento\" value=\"{}\">"
        "<input type=\"hidden\" name=\"destino\" value=\"{}\">"
        "<button type=\"submit\">Reenviar</button></form></td></tr>\n",
        contratos::InstanteRFC3339(e.criadoEm), Esc(e.destino), Esc(e.eventoID), Esc(e.tipo),
        e.tentativas, OrDash(e.ultimoErro), Esc(e.eventoID), Esc(e.destino));
  }
  CloseTable(out, d.mortas.empty(), 7);
  out += "</main>\n</body>\n</html>\n";
  return out;
}

void ServeWebhooksPage(const WebhookConfig& cfg, const db::Store& store, http::ResponseWriter& w,
                       http::Request& r) {
  const ctx::Context& c = r.context;
  Dados d;
  auto falhou = [&](std::string_view msg, const pg::Error& err) {
    slog::Default()->Error(msg, {slog::Err(err.Message())});
    d.erro = "erro ao ler as entregas";
  };
  if (auto v = store.CountEntregas(c); v) {
    d.contagens = std::move(*v);
  } else {
    falhou("erro ao contar entregas", v.error());
  }
  for (auto [lista, destino] : {std::pair{db::ListaEntregas::Recentes, &d.recentes},
                                std::pair{db::ListaEntregas::Pendentes, &d.pendentes},
                                std::pair{db::ListaEntregas::Mortas, &d.mortas}}) {
    if (!d.erro.empty()) break;
    auto v = store.ListEntregas(c, lista, kLinhas);
    if (!v) {
      falhou("erro ao listar entregas", v.error());
      break;
    }
    *destino = std::move(*v);
  }
  const std::string html = BuildWebhooksHTML(cfg, d);
  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  w.WriteHeader(200);
  (void)w.Write(html);
}

void ServeRetry(const db::Store& store, http::ResponseWriter& w, http::Request& r) {
  auto form = http::ParseForm(r);
  if (!form) {
    w.WriteHeader(400);
    (void)w.Write("formulario invalido");
    return;
  }
  const std::string_view evento = form->Get("evento"), destino = form->Get("destino");
  // No delivery holds a NUL, which PostgreSQL text cannot store anyway.
  const bool nul = evento.find('\0') != evento.npos || destino.find('\0') != destino.npos;
  auto ok = nul ? std::expected<bool, pg::Error>(false)
                : store.RetryEntregaMorta(r.context, evento, destino);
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
  http::Redirect(w, r, "/painel/webhooks", 303);
}

}  // namespace

void RegisterWebhookPages(http::Router& guardado, std::shared_ptr<const WebhookConfig> cfg,
                          db::Store store) {
  guardado.Get("/webhooks", [cfg, store](http::ResponseWriter& w, http::Request& r) {
    ServeWebhooksPage(*cfg, store, w, r);
  });
  guardado.Post("/webhooks/reenviar",
                [store](http::ResponseWriter& w, http::Request& r) { ServeRetry(store, w, r); });
}

}  // namespace uzonps
