#pragma once
// Panel access: the shared password, the panel cookie, the guard, the login pages and the
// logout. AuthPainel is a value fixed at construction and read by every request thread.
//
// The cookie carries the per-process token, unless a SessaoAssinada is set (SEGREDO_PAINEL):
// then it carries a signed session with its own expiry, which every instance sharing the
// secret accepts, and the token plays no part.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "internal/uzonps/painel/sessao_painel.hpp"
#include "lib/http/handler.hpp"

namespace uzonps {

struct AuthPainel {
  std::string Senha;
  std::string Token;
  std::shared_ptr<const SessaoAssinada> Sessao;  // null: the cookie carries Token

  // The panel works only with a password (and a token, which is never empty).
  bool habilitado() const { return !Senha.empty() && !Token.empty(); }
  std::string_view cookieName() const { return "uzo_nps_painel"; }
  // True when the first panel cookie of the request carries the token, or with Sessao a
  // signed session that has not expired.
  bool isAutenticado(const http::Request& r) const;
  // The guard: 401 "painel desabilitado" without a password, 302 to the login page without
  // the token cookie, else `next`.
  http::Handler middleware(http::Handler next) const;

  void handlerLoginGet(http::ResponseWriter& w, http::Request& r) const;
  void handlerLoginPost(http::ResponseWriter& w, http::Request& r) const;
  // Clears the panel cookie in the browser and redirects to the login page. Needs no login:
  // all a forged request can do is log someone out.
  void handlerSair(http::ResponseWriter& w, http::Request& r) const;
};

// 32 bytes from the operating system's secure random source as 64 lowercase hex digits.
// Ends the process if the source fails: there is no fallback token.
std::string gerarTokenPainel();

// Compares in time that depends only on the lengths, not on where the texts differ.
bool IgualEmTempoConstante(std::string_view a, std::string_view b);

}  // namespace uzonps
