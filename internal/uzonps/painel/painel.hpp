#pragma once
// Panel access: the built-in administrator's password (SENHA_PAINEL) and the accounts, the panel
// cookie, the guard with its table of roles (papeis_rotas.hpp), the login pages and the logout.
// AuthPainel is a value fixed at construction and read by every request thread.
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
#include "internal/uzonps/painel/contas_painel.hpp"
#include "internal/uzonps/painel/dispositivo_painel.hpp"
#include "internal/uzonps/painel/limitador_login.hpp"
#include "internal/uzonps/painel/oidc.hpp"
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
  // Null without a database (in tests of the pages alone): then only SENHA_PAINEL logs in.
  std::shared_ptr<const ContasPainel> contas{};
  // Failed logins per account, whatever the client: an account's password cannot be guessed
  // faster by spreading the guesses over addresses or devices.
  std::shared_ptr<LimitadorLogin> limitadorContas =
      std::make_shared<LimitadorLogin>(ConfigLimiteLogin::Dispositivos());
  // The OpenID provider for single sign-on; null without one (and without accounts).
  std::shared_ptr<ProvedorOIDC> sso{};

  // The panel works only with a password (and a token, which is never empty).
  bool habilitado() const { return !Senha.empty() && !Token.empty(); }
  std::string_view cookieName() const { return "uzo_nps_painel"; }
  std::string_view CookieDispositivo() const { return "uzo_nps_dispositivo"; }
  std::string_view CookieSSO() const { return "uzo_nps_sso"; }
  // Whose open session one of the request's panel cookies is (a sibling domain or a longer path
  // may have planted others beside the real one), if any; a database failure is returned.
  std::expected<std::optional<db::SessaoPainelAberta>, pg::Error> SessaoDe(
      const http::Request& r) const;
  // The id of the device the request's device cookie names, if it carries a valid one.
  std::optional<std::string> DispositivoDe(const http::Request& r) const;
  // The guard: 401 "painel desabilitado" without a password, 302 to the login page without
  // an open session, 503 "erro ao verificar sessao" when the database cannot tell, 403 "sem
  // permissao" when the route's least role (RotaDoPainel; none for a route not in the table)
  // is above the session's, else `next`, with the acting person and role in the request's
  // context (kAtor, kPapel).
  http::Handler middleware(http::Handler next) const;

  void handlerLoginGet(http::ResponseWriter& w, http::Request& r) const;
  // Without an e-mail, the built-in administrator's password; with one, that account's (429
  // "muitas tentativas" while the account's quota of failures is spent). 401 "senha invalida"
  // alike for an unknown account, a wrong password and a disabled account.
  void handlerLoginPost(http::ResponseWriter& w, http::Request& r) const;
  // Ends the sessions of the request's panel cookies on every instance, clears the cookie in
  // the browser and redirects to the login page; 503 "erro ao encerrar sessao", changing
  // nothing, when the database cannot end them. Needs no login: it ends only the sessions the
  // request itself carries.
  void handlerSair(http::ResponseWriter& w, http::Request& r) const;
  // Single sign-on (404 without a provider): GET /painel/sso sends the browser to the provider
  // with a new login's state in a cookie; GET /painel/sso/retorno ends it. An active account
  // whose e-mail the provider says is verified then opens its session as with its password
  // (or, with OIDC_CRIAR_CONTAS, a new account with that role when none has the e-mail). 401
  // "sso recusado" for any refusal, recorded as a failed login; 502 "provedor indisponivel"
  // when the provider cannot be reached; 503 on a database failure.
  void handlerSSO(http::ResponseWriter& w, http::Request& r) const;
  void handlerSSORetorno(http::ResponseWriter& w, http::Request& r) const;

 private:
  // Records a refused login under the context's kAtor; a failure to record is only logged.
  void RegistrarFalhaDeLogin(const http::Request& r) const;
  // A refused single sign-on: logged with why (never a token), recorded, 401.
  void RecusarSSO(http::ResponseWriter& w, const http::Request& r, std::string_view motivo) const;
  // The account login: the session's value, or nothing once the answer is written.
  std::optional<std::string> AbrirSessaoConta(http::ResponseWriter& w, http::Request& r,
                                              std::string_view email, std::string_view senha) const;
  // The account the provider's identity names, made when allowed; nothing once the answer is
  // written.
  std::optional<db::ContaPainel> ContaDoSSO(http::ResponseWriter& w, http::Request& r,
                                            const IdentidadeOIDC& id) const;
  // After a login: records it, sets the session and device cookies, redirects to the panel.
  void Entrar(http::ResponseWriter& w, http::Request& r, std::string valor) const;
};

// 32 bytes from the operating system's secure random source as 64 lowercase hex digits.
// Ends the process if the source fails: there is no fallback token.
std::string gerarTokenPainel();

}  // namespace uzonps
