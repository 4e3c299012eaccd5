/*
 * Runs the personal-data requests that arrive from the panel's form. Each POST goes through the
 * same steps: parse the form, check the person, do the work through the functions the API also
 * uses, then answer. Every answer is the page with a message, except a successful export, which is
 * a JSON download.
 */
#include "internal/uzonps/dadospessoais/painel.hpp"

#include <fmt/format.h>

#include "internal/uzonps/dadospessoais/pedidos.hpp"
#include "internal/uzonps/dadospessoais/titular.hpp"
#include "internal/uzonps/handlerkit/answers.hpp"
#include "internal/uzonps/handlerkit/auditoria.hpp"
#include "internal/uzonps/handlerkit/pages.hpp"
#include "lib/http/form.hpp"

namespace uzonps {

namespace {

void Pagina(http::ResponseWriter& w, int status, std::string_view mensagem) {
  WritePagina(
      w, "painel_dados_pessoais",
      RenderPagina("painel_dados_pessoais", tmpl::Record{{"Titulo", "u-zo.nps • Dados pessoais"},
                                                         {"Tela", "dados_pessoais"},
                                                         {"Mensagem", std::string(mensagem)}}),
      status);
}

// Get alone returns a plain text, so Has is asked first to tell a field that was not sent from one
// sent empty. TitularValido later treats both as absent.
std::optional<std::string> Valor(const http::Values& f, std::string_view nome) {
  if (!f.Has(nome)) return std::nullopt;
  return std::string(f.Get(nome));
}

// The form's person, or the page again with the reason (and nullopt).
std::optional<contratos::Titular> TitularDoForm(http::ResponseWriter& w, const http::Values& f) {
  auto t = TitularValido(Valor(f, "inquilino_codigo"), Valor(f, "usuario_codigo"),
                         Valor(f, "usuario_email"));
  if (!t) {
    Pagina(w, 400, t.error());
    return std::nullopt;
  }
  return *t;
}

// A client that hung up makes LogError throw, so the page is drawn only for other errors.
void FalhaBanco(http::ResponseWriter& w, std::string_view msg, const pg::Error& e) {
  LogError(msg, e);
  Pagina(w, 500, "erro ao consultar o banco");
}

void HandlerDadosPessoais(http::ResponseWriter& w, http::Request&) { Pagina(w, 200, ""); }

void HandlerExportarDadosPessoais(http::ResponseWriter& w, http::Request& r,
                                  const db::DadosPessoaisStore& store,
                                  const db::AuditoriaStore& auditoria) {
  auto form = http::ParseForm(r);
  if (!form) return Pagina(w, 400, "formulario invalido");
  auto titular = TitularDoForm(w, *form);
  if (!titular) return;
  // Requests from the panel have no token name, so the log line carries the fixed name "painel"
  // instead. What else is known about the request travels in the act.
  auto json = ExportarJSON(r.context, store, auditoria, *titular, "painel",
                           AtoDe(r, contratos::kAtoExportacaoDadosPessoais));
  if (!json) return FalhaBanco(w, "erro ao exportar dados pessoais", json.error());
  // These headers are set only once the export has succeeded, since the failures above answer with
  // the HTML page. The attachment disposition makes a browser save the data under a file name
  // rather than show it.
  w.Header().Set("Content-Type", "application/json; charset=utf-8");
  w.Header().Set("Content-Disposition", "attachment; filename=\"dados-pessoais.json\"");
  w.WriteHeader(200);
  (void)w.Write(*json);
}

void HandlerAnonimizarDadosPessoais(http::ResponseWriter& w, http::Request& r,
                                    const db::DadosPessoaisStore& store) {
  auto form = http::ParseForm(r);
  if (!form) return Pagina(w, 400, "formulario invalido");
  auto titular = TitularDoForm(w, *form);
  if (!titular) return;
  // This test comes before the store is touched, so a form without the confirmation changes
  // nothing. It comes after the person's check, so a form wrong in both ways reports the person
  // first.
  if (form->Get("confirmar") != "1") return Pagina(w, 400, "confirme a anonimização");
  // Only the exact value "1" counts as yes; a missing field or other text leaves justificativa
  // false.
  auto feito = Anonimizar(r.context, store, *titular, form->Get("justificativa") == "1", "painel",
                          AtoDe(r, contratos::kAtoAnonimizacao));
  if (!feito) return FalhaBanco(w, "erro ao anonimizar dados pessoais", feito.error());
  Pagina(
      w, 200,
      fmt::format("Registros anonimizados: {} (produtos: {})", feito->registros, feito->produtos));
}

}  // namespace

void RegisterDadosPessoaisPages(http::Router& guardado, db::DadosPessoaisStore store,
                                db::AuditoriaStore auditoria) {
  guardado.Get("/dados-pessoais", HandlerDadosPessoais);
  guardado.Post("/dados-pessoais/exportar",
                [store, auditoria](http::ResponseWriter& w, http::Request& r) {
                  HandlerExportarDadosPessoais(w, r, store, auditoria);
                });
  guardado.Post("/dados-pessoais/anonimizar", [store](http::ResponseWriter& w, http::Request& r) {
    HandlerAnonimizarDadosPessoais(w, r, store);
  });
}

}  // namespace uzonps
