#pragma once
// Panel access: the shared password, the per-process token cookie, the guard and the login
// pages. AuthPainel is a value fixed at construction and read by every request thread.
#include <chrono>
#include <string>
#include <string_view>

#include "lib/http/handler.hpp"

namespace uzonps {

struct AuthPainel {
  std::string Senha;
  std::string Token;

  // The panel works only with a password (and a token, which is never empty).
  bool habilitado() const { return !Senha.empty() && !Token.empty(); }
  std::string_view cookieName() const { return "uzo_nps_painel"; }
  // True when the first panel cookie of the request carries the token.
  bool isAutenticado(const http::Request& r) const;
  // The guard: 401 "painel desabilitado" without a password, 302 to the login page without
  // the token cookie, else `next`.
  http::Handler middleware(http::Handler next) const;

  void handlerLoginGet(http::ResponseWriter& w, http::Request& r) const;
  void handlerLoginPost(http::ResponseWriter& w, http::Request& r) const;
};

// 32 bytes from the operating system's secure random source as 64 lowercase hex digits.
// Ends the process if the source fails: there is no fallback token.
std::string gerarTokenPainel();

// Compares in time that depends only on the lengths, not on where the texts differ.
bool igualEmTempoConstante(std::string_view a, std::string_view b);

}  // namespace uzonps
