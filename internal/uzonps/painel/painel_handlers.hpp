#pragma once
// The administration panel: its router, the page with the monthly NPS and the answers, and
// the address echo. Built once at start-up; read by every request thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "internal/contratos/painel.hpp"
#include "internal/db/analise_store.hpp"
#include "internal/db/auditoria_store.hpp"
#include "internal/db/comentarios_store.hpp"
#include "internal/db/inquilinos_store.hpp"
#include "internal/db/painel_store.hpp"
#include "internal/uzonps/painel/limitador_login.hpp"
#include "internal/uzonps/painel/painel.hpp"
#include "lib/http/router.hpp"

namespace uzonps {

// The panel's stores, each over the process's one pool: its main page and sessions, the
// analysis and export, the comment explorer and themes, the tenant pages, the audit trail.
struct StoresPainel {
  db::PainelStore painel;
  db::AnaliseStore analise;
  db::ComentariosStore comentarios;
  db::AuditoriaStore auditoria;  // logins and exports are recorded here
  db::InquilinosStore inquilinos;
};

// The panel's settings besides its access.
struct OpcoesPainel {
  // ACOMPANHAMENTO_DIAS: a detractor's answer nobody followed up for this many days is late.
  std::int64_t diasSemAcompanhamento = 3;
};

class PainelHandlers {
 public:
  PainelHandlers(AuthPainel auth, StoresPainel stores, OpcoesPainel opcoes = {})
      : auth_(std::move(auth)), stores_(std::move(stores)), opcoes_(opcoes) {}

  // GET/POST /login and POST /sair unguarded (the login POST limited per address, or for a
  // known device per device, and per account); GET /, /debug/ip, /analise, /comentarios, /temas,
  // /inquilinos, /inquilino and /respostas.csv and the accounts page (/contas) behind the guard,
  // and whatever `guardadas` adds to the guarded router: the one way another capability's page
  // (webhooks, personal data) joins the panel, wired by cmd/server/routes.cpp. Every answer
  // carries the panel's no-cache, no-framing headers, and every post from another site is refused
  // before it reaches a handler or a quota.
  http::Router Router(const std::function<void(http::Router&)>& guardadas = {}) const;

 private:
  AuthPainel auth_;
  StoresPainel stores_;
  OpcoesPainel opcoes_;
  std::shared_ptr<LimitadorLogin> limitador_ = std::make_shared<LimitadorLogin>();
  std::shared_ptr<LimitadorLogin> limitadorDispositivos_ =
      std::make_shared<LimitadorLogin>(ConfigLimiteLogin::Dispositivos());
};

// Makes the token and the handlers over `stores`. `senha` empty disables the panel. Sessions and
// device cookies are keyed with `segredo` (already checked for its length), which instances
// share, or without it with the token.
// It also loads the pages' templates (MustLoadPainelTemplates).
// With `sso`, single sign-on through that OpenID provider.
PainelHandlers NewPainelHandlers(StoresPainel stores, std::string senha, std::string segredo = {},
                                 OpcoesPainel opcoes = {},
                                 std::optional<ConfigOIDC> sso = std::nullopt);

// Gathers the page data for the request and writes the page; always a 200 page. The list
// filters: "baixas=1", "idioma", "estado" (a follow-up state) and "atrasadas=1" (the
// detractors nobody followed up for `opcoes.diasSemAcompanhamento` days, whose count the page
// shows with a link to them).
void handlerPainel(const AuthPainel& auth, http::ResponseWriter& w, http::Request& r,
                   const db::PainelStore& store, const OpcoesPainel& opcoes = {});
// Content-Type "text/html; charset=utf-8", status 200, the page written in one piece (500
// "erro ao renderizar" when its template fails).
void renderPainelHTML(const AuthPainel& auth, http::ResponseWriter& w,
                      const contratos::PainelDados& d);
// The request's address headers as one JSON object.
void handlerDebugIP(http::ResponseWriter& w, http::Request& r);

}  // namespace uzonps
