#pragma once
// Single sign-on with an OpenID provider: the authorization code flow with PKCE (S256), `state`
// and `nonce`. A login's state, nonce and code verifier are kept in this instance's memory for
// kValidadeLogin and taken at the first return that names them (a replayed `state` finds
// nothing); the browser also holds the state in a cookie, so a return carried into another
// browser is refused. The discovery document and the key set are fetched on first use and kept;
// the keys are fetched again when a token names a key the set lacks. Safe to share between
// threads. The client secret is never logged or shown.
#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "internal/uzonps/painel/oidc_http.hpp"
#include "lib/errors/error.hpp"

namespace uzonps {

struct ConfigOIDC {
  std::string emissor;  // the issuer URL, as the provider's tokens name it
  std::string clienteId;
  std::string clienteSegredo;
  std::string urlRetorno;  // this panel's /painel/sso/retorno, as registered at the provider
  // The role of an account made at its first login; none makes no accounts.
  std::string papelNovasContas;
};

// Who the provider says signed in.
struct IdentidadeOIDC {
  std::string sub;
  std::string email;
  bool emailVerificado = false;
  std::string nome;
};

// The return names no login in progress here, or another browser's.
inline const errors::Error ErrEstadoDesconhecido = errors::Error::Sentinel("estado desconhecido");
// The provider refused, or gave a token that fails a check.
inline const errors::Error ErrRecusadoPeloProvedor =
    errors::Error::Sentinel("recusado pelo provedor");

class ProvedorOIDC {
 public:
  static constexpr std::chrono::minutes kValidadeLogin{10};
  static constexpr std::size_t kMaximoLogins = 10000;
  using Relogio = std::function<std::chrono::system_clock::time_point()>;

  explicit ProvedorOIDC(ConfigOIDC cfg, Relogio relogio = std::chrono::system_clock::now);

  struct Inicio {
    std::string url;     // where the browser goes: the provider's authorization endpoint
    std::string estado;  // for the browser's cookie
  };
  // Begins a login. ErrProvedorIndisponivel when the discovery document cannot be had.
  std::expected<Inicio, errors::Error> Iniciar();
  // Ends the login `estado` names (taking it, whatever the outcome) with the code the provider
  // returned: exchanges the code, checks the ID token's signature, issuer, audience (and
  // authorized party), expiry, issue time and nonce. `estadoCookie` is the browser's cookie.
  // When the ID token carries no e-mail, the e-mail is asked of the userinfo endpoint, whose
  // answer must name the token's subject.
  std::expected<IdentidadeOIDC, errors::Error> Concluir(std::string_view estado,
                                                        std::string_view estadoCookie,
                                                        std::string_view codigo);

  const ConfigOIDC& Config() const { return cfg_; }

 private:
  struct Descoberta {
    std::string autorizacao;
    std::string token;
    std::string jwks;
    std::string userinfo;  // may be empty
    // The provider takes the client's secret in the token request's body, not in a Basic
    // header (it lists client_secret_post and not client_secret_basic).
    bool segredoNoCorpo = false;
  };
  struct Pendente {
    std::string nonce;
    std::string verificador;
    std::chrono::system_clock::time_point expira;
  };
  std::expected<Descoberta, errors::Error> Descobrir();
  std::expected<std::string, errors::Error> Chaves(bool renovar);
  std::expected<IdentidadeOIDC, errors::Error> PerguntarUserinfo(const Descoberta& d,
                                                                 std::string_view acesso,
                                                                 IdentidadeOIDC id);
  std::expected<IdentidadeOIDC, errors::Error> ConferirToken(std::string_view idToken,
                                                             std::string_view nonce);

  ConfigOIDC cfg_;
  Relogio relogio_;
  std::mutex mu_;
  std::optional<Descoberta> descoberta_;
  std::optional<std::string> jwks_;
  std::map<std::string, Pendente, std::less<>> pendentes_;
  std::deque<std::string> ordem_;  // the pending states, oldest first
};

}  // namespace uzonps
