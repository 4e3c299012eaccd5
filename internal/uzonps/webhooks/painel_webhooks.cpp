/*
 * Serves the panel's webhooks page and the form on it that sends a dead delivery again. For the
 * page, ServeWebhooksPage gathers counts and lists from the store into a Dados, and
 * BuildWebhooksHTML joins them with the configured destinations into four tables for one template.
 * For the form, ServeRetry changes one delivery and redirects to the page, which then reads
 * everything afresh. The handlers keep no state between requests.
 */
#include "internal/uzonps/webhooks/painel_webhooks.hpp"

#include "internal/contratos/instante.hpp"
#include "internal/contratos/zona.hpp"
#include "internal/db/webhook_store.hpp"
#include "internal/uzonps/handlerkit/answers.hpp"
#include "internal/uzonps/handlerkit/auditoria.hpp"
#include "internal/uzonps/handlerkit/pages.hpp"
#include "lib/http/form.hpp"
#include "lib/http/responses.hpp"

namespace uzonps {

namespace {

// The cap of each list, so a destination with 120 pending deliveries shows 120 in its count but at
// most 50 rows.
constexpr int kLinhas = 50;

// The dash stands for an absent value and also for an empty string; a number that is present shows
// even when it is 0.
std::string OuTraco(const std::optional<std::string>& s) { return s && !s->empty() ? *s : "-"; }
std::string OuTraco(const std::optional<int>& n) { return n ? std::to_string(*n) : "-"; }
std::string OuTraco(const std::optional<std::chrono::system_clock::time_point>& t) {
  return t ? contratos::InstanteRFC3339(*t) : "-";
}

std::string JoinLista(const std::vector<std::string>& v) {
  if (v.empty()) return "todos";
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// Whatever could be read before the first failure. A filled `erro` means that the later parts were
// left empty, not that there is nothing to list.
struct Dados {
  std::vector<db::ContagemDestino> contagens;
  std::vector<db::EntregaListada> recentes, pendentes, mortas;
  std::string erro;
};

// The cells must match, in number and order, the headings given to Tabela. Rows of dead deliveries
// also fill `reenviar`, which answers to their extra "Ação" heading: six cells under seven
// headings.
tmpl::Record Linha(tmpl::List celulas, tmpl::Value reenviar = {}) {
  return tmpl::Record{{"Celulas", std::move(celulas)}, {"Reenviar", std::move(reenviar)}};
}

// `Largura` is counted from the headings, so it follows when a column is added or removed.
tmpl::Record Tabela(std::string_view titulo, std::initializer_list<std::string_view> colunas,
                    tmpl::List linhas) {
  tmpl::List nomes;
  for (auto c : colunas) nomes.push_back(std::string(c));
  return tmpl::Record{{"Titulo", std::string(titulo)},
                      {"Colunas", std::move(nomes)},
                      {"Linhas", std::move(linhas)},
                      {"Largura", static_cast<std::int64_t>(colunas.size())}};
}

std::expected<std::string, errors::Error> BuildWebhooksHTML(const WebhookConfig& cfg,
                                                            const Dados& d) {
  tmpl::List destinos;
  for (const auto& dest : cfg.destinos) {
    // Counts are matched by name. A destination without a row shows 0, and a row for a name no
    // longer configured is passed over.
    std::int64_t pendentes = 0, mortas = 0;
    for (const auto& c : d.contagens) {
      if (c.destino == dest.Nome()) pendentes = c.pendentes, mortas = c.mortas;
    }
    // The URL goes through VisibleURL because the full one may hold a token in its path or query;
    // never put dest.url itself in a cell.
    destinos.push_back(Linha({dest.Nome(), VisibleURL(dest.url),
                              dest.formato == WebhookFormato::Chat ? "chat" : "evento",
                              dest.filtro.somenteDetratores ? "detratores" : "todas",
                              JoinLista(dest.filtro.produtos), JoinLista(dest.filtro.inquilinos),
                              pendentes, mortas}));
  }
  tmpl::List recentes;
  for (const auto& e : d.recentes) {
    recentes.push_back(Linha({OuTraco(e.ultimaTentativaEm), e.destino, e.eventoID, e.tipo,
                              e.produto, e.estado, e.tentativas, OuTraco(e.ultimoStatus),
                              OuTraco(e.ultimaLatenciaMs), OuTraco(e.ultimoErro)}));
  }
  tmpl::List pendentes;
  for (const auto& e : d.pendentes) {
    pendentes.push_back(
        Linha({contratos::InstanteRFC3339(e.criadoEm), e.destino, e.eventoID, e.tipo, e.tentativas,
               contratos::InstanteRFC3339(e.proximaEm), OuTraco(e.ultimoErro)}));
  }
  tmpl::List mortas;
  for (const auto& e : d.mortas) {
    // The event id alone does not pick out a delivery, since one event may go to several
    // destinations, so the resend data carries both.
    mortas.push_back(Linha({contratos::InstanteRFC3339(e.criadoEm), e.destino, e.eventoID, e.tipo,
                            e.tentativas, OuTraco(e.ultimoErro)},
                           tmpl::Record{{"Evento", e.eventoID}, {"Destino", e.destino}}));
  }
  tmpl::List tabelas{
      Tabela("Destinos",
             {"Nome", "URL", "Formato", "Filtro", "Produtos", "Inquilinos", "Pendentes", "Mortas"},
             std::move(destinos)),
      Tabela("Últimas entregas",
             {"Tentativa em", "Destino", "Evento", "Tipo", "Produto", "Estado", "Tentativas",
              "Status", "Latência (ms)", "Erro"},
             std::move(recentes)),
      Tabela("Pendentes",
             {"Evento criado em", "Destino", "Evento", "Tipo", "Tentativas", "Próxima em",
              "Último erro"},
             std::move(pendentes)),
      Tabela("Mortas",
             {"Evento criado em", "Destino", "Evento", "Tipo", "Tentativas", "Último erro", "Ação"},
             std::move(mortas))};
  return RenderPagina("painel_webhooks", tmpl::Record{{"Titulo", "u-zo.nps • Webhooks"},
                                                      {"Tela", "webhooks"},
                                                      {"Erro", d.erro},
                                                      {"Zona", contratos::NomeZona()},
                                                      {"Tabelas", std::move(tabelas)}});
}

// Answers with the page even when the database fails: the destinations come from the configuration
// and still show, with the error text and whatever had been read.
void ServeWebhooksPage(const WebhookConfig& cfg, const db::WebhookStore& store,
                       http::ResponseWriter& w, http::Request& r) {
  const ctx::Context& c = r.context;
  Dados d;
  // The detail goes to the log and the page gets only a fixed text. Setting `erro` also stops the
  // reads that follow.
  auto falhou = [&](std::string_view msg, const pg::Error& err) {
    LogError(msg, err);
    d.erro = "erro ao ler as entregas";
  };
  if (auto v = store.CountEntregas(c); v) {
    d.contagens = std::move(*v);
  } else {
    falhou("erro ao contar entregas", v.error());
  }
  // Each pair holds a pointer into `d`, so the assignment at the end of the loop fills the field
  // itself.
  for (auto [lista, destino] : {std::pair{db::ListaEntregas::Recentes, &d.recentes},
                                std::pair{db::ListaEntregas::Pendentes, &d.pendentes},
                                std::pair{db::ListaEntregas::Mortas, &d.mortas}}) {
    // After a failed count no list is read, so a database that is down costs the request one
    // failed call and not four.
    if (!d.erro.empty()) break;
    auto v = store.ListEntregas(c, lista, kLinhas);
    if (!v) {
      falhou("erro ao listar entregas", v.error());
      break;
    }
    *destino = std::move(*v);
  }
  WritePagina(w, "painel_webhooks", BuildWebhooksHTML(cfg, d));
}

// Answers 400 for a form that cannot be read, 404 when the store finds no such dead delivery, 500
// when the database fails, and a redirect when the delivery was taken up again.
void ServeRetry(const db::WebhookStore& store, http::ResponseWriter& w, http::Request& r) {
  auto form = http::ParseForm(r);
  if (!form) return WriteText(w, 400, "formulario invalido");
  // Used as views next to `form`, which therefore has to stay in scope until the end.
  const std::string_view evento = form->Get("evento"), destino = form->Get("destino");
  // No delivery holds a NUL, which PostgreSQL text cannot store anyway.
  const bool nul = evento.find('\0') != evento.npos || destino.find('\0') != destino.npos;
  // A NUL gives the same false as an unknown delivery and so ends in the 404, without a database
  // call. The audit record is handed over in the same call as the change it describes.
  auto ok = nul ? std::expected<bool, pg::Error>(false)
                : store.RetryEntregaMorta(
                      r.context, evento, destino,
                      AtoDe(r, contratos::kAtoReenvioWebhook,
                            "evento=" + std::string(evento) + " destino=" + std::string(destino)));
  if (!ok) {
    LogError("erro ao reenviar entrega", ok.error());
    return WriteText(w, 500, "db");
  }
  if (!*ok) return WriteText(w, 404, "nao encontrado");
  // With 303 the browser fetches the page by GET, so reloading it does not send the form again.
  http::Redirect(w, r, "/painel/webhooks", 303);
}

}  // namespace

// The paths are relative to `guardado`, while the redirect after a resend names /painel/webhooks
// in full, so the router has to be mounted at /painel. The handlers capture by value because they
// outlive this call.
void RegisterWebhookPages(http::Router& guardado, std::shared_ptr<const WebhookConfig> cfg,
                          db::WebhookStore store) {
  guardado.Get("/webhooks", [cfg, store](http::ResponseWriter& w, http::Request& r) {
    ServeWebhooksPage(*cfg, store, w, r);
  });
  guardado.Post("/webhooks/reenviar",
                [store](http::ResponseWriter& w, http::Request& r) { ServeRetry(store, w, r); });
}

}  // namespace uzonps
