#pragma once
// Panel access: the shared password, the panel cookie, the guard, the login pages and the
// logout. AuthPainel is a value fixed at construction and read by every request thread.
//
// The panel cookie carries a session of its own for each login (SessoesPainel), which every
// instance sharing SEGREDO_PAINEL accepts until it expires or is ended by a logout; without
// that setting, the process token is the sessions' key. A successful login also leaves a device
// cookie (DispositivosPainel), by which the login limiter knows the browser again. What this
// guards against, and how: docs/panel-threat-model.md.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/db/auditoria_store.hpp"
#include "internal/uzonps/painel/dispositivo_painel.hpp"
#include "internal/uzonps/painel/sessao_painel.hpp"
#include "lib/http/handler.hpp"

namespace uzonps {

struct AuthPainel {
  std::string Senha;
  std::string Token;
  // Both null exactly when the panel is disabled.
  std::shared_ptr<const SessoesPainel> sessoes{};
  std::shared_ptr<const DispositivosPainel> dispositivos{};
  // Where logins and failed logins are recorded; null records nothing.
  std::shared_ptr<const db::AuditoriaStore> auditoria{};

  // The panel works only with a password (and a token, which is never empty).
  bool habilitado() const { return !Senha.empty() && !Token.empty(); }
  std::string_view cookieName() const { return "uzo_nps_painel"; }
  std::string_view CookieDispositivo() const { return "uzo_nps_dispositivo"; }
  // True when one of the request's panel cookies (a sibling domain or a longer path may have
  // planted others beside the real one) is an open session; a database failure is returned.
  std::expected<bool, pg::Error> isAutenticado(const http::Request& r) const;
  // The id of the device the request's device cookie names, if it carries a valid one.
  std::optional<std::string> DispositivoDe(const http::Request& r) const;
  // The guard: 401 "painel desabilitado" without a password, 302 to the login page without
  // an open session, 503 "erro ao verificar sessao" when the database cannot tell, else `next`.
  http::Handler middleware(http::Handler next) const;

  void handlerLoginGet(http::ResponseWriter& w, http::Request& r) const;
  void handlerLoginPost(http::ResponseWriter& w, http::Request& r) const;
  // Ends the sessions of the request's panel cookies on every instance, clears the cookie in
  // the browser and redirects to the login page; 503 "erro ao encerrar sessao", changing
  // nothing, when the database cannot end them. Needs no login: it ends only the sessions the
  // request itself carries.
  void handlerSair(http::ResponseWriter& w, http::Request& r) const;
};

// 32 bytes from the operating system's secure random source as 64 lowercase hex digits.
// Ends the process if the source fails: there is no fallback token.
std::string gerarTokenPainel();

}  // namespace uzonps
