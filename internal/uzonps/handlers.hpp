#pragma once
// The survey endpoints that the widget and the survey form call. One Handlers serves every
// request thread; it holds only immutable state (the store and the parsed templates).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/contratos/pedido.hpp"
#include "internal/db/webhooks.hpp"
#include "internal/uzonps/queries.hpp"
#include "internal/uzonps/render.hpp"
#include "lib/http/handler.hpp"
#include "lib/pg/pool.hpp"

namespace uzonps {

class Handlers {
 public:
  Handlers(Store store, TemplateRenderer tpl) : store(std::move(store)), tpl(std::move(tpl)) {}

  // POST /api/u-zo.nps/pedido: may a survey open for this user? If so, records the request.
  void PostPedido(http::ResponseWriter& w, http::Request& r) const;
  // PATCH /api/u-zo.nps/{produto}/{id}: score, comment and finish flag; JSON, or the inner
  // form when the request carries "HX-Request: true". A product without a table is 404
  // {"error":"nao_encontrado"}; no table is created.
  void PatchResposta(http::ResponseWriter& w, http::Request& r) const;
  // GET /u-zo.nps/{produto}/{id}/form: the survey form page; 404 "nao encontrado" for a
  // product without a table, which is not created.
  void GetForm(http::ResponseWriter& w, http::Request& r) const;

  // A JSON answer decided before any of it is written.
  struct Resposta {
    int status;
    std::string json;
  };

 private:
  // The answer to a valid survey request.
  Resposta decidirPedido(const contratos::PedidoInput& in, const http::Request& r) const;

  Store store;
  TemplateRenderer tpl;
};

// Builds the handlers over the pool; loads the form templates, ending the process with
// status 2 when they cannot be loaded. Finished answers raise events for `destinos`.
Handlers NewHandlers(std::shared_ptr<pg::Pool> pool, std::vector<db::FiltroDestino> destinos = {});

// Content-Type "application/json", the status, then `json` and a line feed.
void writeJSON(http::ResponseWriter& w, int status, std::string_view json);

}  // namespace uzonps
