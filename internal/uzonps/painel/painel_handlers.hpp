#pragma once
// The administration panel: its router, the page with the monthly NPS and the answers, and
// the address echo. Built once at start-up; read by every request thread.
#include <memory>
#include <string>

#include "internal/contratos/painel.hpp"
#include "internal/db/store.hpp"
#include "internal/uzonps/painel/limitador_login.hpp"
#include "internal/uzonps/painel/painel.hpp"
#include "lib/http/router.hpp"

namespace uzonps {

class PainelHandlers {
 public:
  PainelHandlers(AuthPainel auth, db::Store store)
      : auth(std::move(auth)), store(std::move(store)) {}

  // GET/POST /login and POST /sair unguarded (the login POST limited by `limitador`); GET /,
  // /debug/ip, /analise and /respostas.csv behind the guard. Every answer carries the panel's
  // no-cache, no-framing headers.
  http::Router Router() const;

 private:
  AuthPainel auth;
  db::Store store;
  std::shared_ptr<LimitadorLogin> limitador = std::make_shared<LimitadorLogin>();
};

// Makes the token and the handlers over `store`. `senha` empty disables the panel. A
// non-empty `segredo` (already checked for its length) makes the cookie a signed session.
PainelHandlers NewPainelHandlers(db::Store store, std::string senha, std::string segredo = {});

// Gathers the page data for the request and writes the page; always a 200 page.
void handlerPainel(const AuthPainel& auth, http::ResponseWriter& w, http::Request& r,
                   const db::Store& store);
// Content-Type "text/html; charset=utf-8", status 200, the page written in one piece.
void renderPainelHTML(const AuthPainel& auth, http::ResponseWriter& w,
                      const contratos::PainelDados& d);
// The request's address headers as one JSON object.
void handlerDebugIP(http::ResponseWriter& w, http::Request& r);

}  // namespace uzonps
