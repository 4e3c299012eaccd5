#pragma once
// The survey endpoints that the widget and the survey form call. One Handlers serves every
// request thread; it holds only immutable state (the store and the parsed templates).
#include <memory>
#include <string>
#include <string_view>

#include "internal/contratos/pedido.hpp"
#include "internal/db/pesquisa_store.hpp"
#include "internal/uzonps/pesquisa/render.hpp"
#include "lib/http/handler.hpp"

namespace uzonps {

class Handlers {
 public:
  Handlers(db::PesquisaStore store, TemplateRenderer tpl)
      : store_(std::move(store)), tpl_(std::move(tpl)) {}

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
    bool daMemoria = false;  // a refusal from the instance's memory, not the database
  };

 private:
  // The answer to a valid survey request.
  Resposta DecidirPedido(const contratos::PedidoInput& in, const http::Request& r) const;

  db::PesquisaStore store_;
  TemplateRenderer tpl_;
};

// Builds the handlers over the store; loads the form templates, ending the process with
// status 2 when they cannot be loaded.
Handlers NewHandlers(db::PesquisaStore store);

// The client address as the request chain left it, without port; empty unless it is an IP.
std::string ipReal(const http::Request& r);

}  // namespace uzonps
