/*
 * Runs the personal-data requests that arrive as JSON bodies. Both handlers first read and check
 * the person through LerPedidoTitular, then hand over to ExportarJSON or Anonimizar, which do the
 * work and the logging, and finally write the result. Export also needs the audit store, while
 * anonymisation passes its act to the personal-data store alone.
 */
#include "internal/uzonps/dadospessoais/api.hpp"

#include "internal/uzonps/dadospessoais/pedidos.hpp"
#include "internal/uzonps/dadospessoais/titular.hpp"
#include "internal/uzonps/handlerkit/answers.hpp"
#include "internal/uzonps/handlerkit/api_client.hpp"
#include "internal/uzonps/handlerkit/auditoria.hpp"
#include "lib/http/body.hpp"
#include "lib/json/decode.hpp"

namespace uzonps {

namespace {

// When the error is the client hanging up, LogError throws and no answer is written.
void FalhaBanco(http::ResponseWriter& w, std::string_view msg, const pg::Error& e) {
  LogError(msg, e);
  WriteErrorJSON(w, 500, "erro_banco", "erro ao consultar o banco");
}

// The person a personal-data request names, from its JSON body, or nullopt after answering.
struct PedidoTitular {
  contratos::Titular titular;
  bool justificativa = false;
};
// Each failure has already been answered when nullopt comes back, so a caller must return without
// writing anything more.
std::optional<PedidoTitular> LerPedidoTitular(http::ResponseWriter& w, http::Request& r) {
  auto corpo = http::ReadAll(r.Body());
  if (!corpo) {
    WriteErrorJSON(w, 400, "json_invalido", "corpo ilegivel ou maior que 64 KiB");
    return std::nullopt;
  }
  std::optional<std::string> inquilino, usuario, email;
  bool justificativa = false;
  const json::Field campos[] = {{"inquilino_codigo", &inquilino},
                                {"usuario_codigo", &usuario},
                                {"usuario_email", &email},
                                {"justificativa", &justificativa}};
  if (!json::DecodeObject(*corpo, campos)) {
    WriteErrorJSON(w, 400, "json_invalido", "corpo JSON invalido");
    return std::nullopt;
  }
  // The decoder only proves the shape of the body; whether the values name a person is decided
  // here, and the reason becomes the message. The locals are moved from and must not be read
  // afterwards.
  auto t = TitularValido(std::move(inquilino), std::move(usuario), std::move(email));
  if (!t) {
    WriteErrorJSON(w, 400, "titular_invalido", t.error());
    return std::nullopt;
  }
  return PedidoTitular{std::move(*t), justificativa};
}

void PostExportar(http::ResponseWriter& w, http::Request& r, const db::DadosPessoaisStore& store,
                  const db::AuditoriaStore& auditoria) {
  auto pedido = LerPedidoTitular(w, r);
  if (!pedido) return;
  // The client's name from the request's context is for the log line, the act from AtoDe for the
  // audit trail. The whole export is built in memory before anything is sent, so a failed read can
  // still be answered with a 500.
  auto json =
      ExportarJSON(r.context, store, auditoria, pedido->titular, r.context.Value(kClienteAPI),
                   AtoDe(r, contratos::kAtoExportacaoDadosPessoais));
  if (!json) return FalhaBanco(w, "erro ao exportar dados pessoais", json.error());
  WriteJSON(w, 200, *json);
}

void PostAnonimizar(http::ResponseWriter& w, http::Request& r,
                    const db::DadosPessoaisStore& store) {
  auto pedido = LerPedidoTitular(w, r);
  if (!pedido) return;
  // The body's justificativa matters only here; an export ignores it.
  auto feito = Anonimizar(r.context, store, pedido->titular, pedido->justificativa,
                          r.context.Value(kClienteAPI), AtoDe(r, contratos::kAtoAnonimizacao));
  if (!feito) return FalhaBanco(w, "erro ao anonimizar dados pessoais", feito.error());
  WriteJSON(w, 200, AnonimizacaoJSON(*feito));
}

}  // namespace

void RegisterDadosPessoaisAPI(http::Router& guardado, db::DadosPessoaisStore store,
                              db::AuditoriaStore auditoria) {
  guardado.Post("/dados-pessoais/exportar",
                [store, auditoria](http::ResponseWriter& w, http::Request& r) {
                  PostExportar(w, r, store, auditoria);
                });
  guardado.Post("/dados-pessoais/anonimizar", [store](http::ResponseWriter& w, http::Request& r) {
    PostAnonimizar(w, r, store);
  });
}

}  // namespace uzonps
