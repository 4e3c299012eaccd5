/*
 * Signs a user in with two calls that meet in the map of pending logins. Iniciar stores a nonce
 * and a code verifier under a new state and builds the provider's URL; Concluir takes that entry
 * out, trades the code for tokens and has ConferirToken judge the ID token. Both need the cached
 * discovery document, and the token check also the cached keys. One mutex guards the caches and
 * the pending logins, and it is released before any HTTP call, so a slow provider does not hold up
 * threads that need only the shared state.
 */
#include "internal/uzonps/painel/oidc.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <boost/json.hpp>

#include "internal/uzonps/painel/cripto.hpp"
#include "internal/uzonps/painel/jws.hpp"
#include "lib/http/url.hpp"

namespace uzonps {

namespace {

namespace bj = boost::json;

// Clocks of the provider and of this host may differ by this much.
constexpr std::chrono::seconds kFolga{60};

// Reads a time claim whether it was parsed as an integer or a double: 1700000000.9 loses its
// fraction. The bounds on doubles come before the cast because casting a value outside the
// target's range is undefined.
std::optional<std::int64_t> Segundos(const bj::object& o, std::string_view chave) {
  const bj::value* v = o.if_contains(chave);
  if (!v) return std::nullopt;
  if (v->is_int64()) return v->as_int64();
  if (v->is_uint64() && v->as_uint64() < (1ULL << 62))
    return static_cast<std::int64_t>(v->as_uint64());
  if (v->is_double() && v->as_double() > 0 && v->as_double() < 1e15) {
    return static_cast<std::int64_t>(v->as_double());
  }
  return std::nullopt;
}

bool EnderecoWeb(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("http://");
}

// The padded form in the standard alphabet, which a Basic header needs, unlike Base64Url. 5 bytes
// make 4 * (7 / 3) = 8 characters; EVP_EncodeBlock also writes a NUL, which lands on the string's
// own terminator.
std::string Base64(std::string_view dados) {
  std::string out(4 * ((dados.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(dados.data()),
                                static_cast<int>(dados.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Hashes the verifier's text exactly as Concluir later sends it in code_verifier, because the
// provider repeats the hash on that text to compare.
std::string DesafioS256(std::string_view verificador) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verificador.data()), verificador.size(), d);
  return Base64Url(std::string_view(reinterpret_cast<const char*>(d), sizeof d));
}

errors::Error Recusa(std::string_view porque) { return ErrRecusadoPeloProvedor.Wrap(porque); }

// An "azp" that is present must name the client, even beside a single audience. For client "a", an
// "aud" of ["a","b"] passes only when "azp" is "a".
bool Audiencia(const bj::object& c, std::string_view cliente) {
  const bj::value* aud = c.if_contains("aud");
  if (!aud) return false;
  const std::string_view azp = TextoJSON(c, "azp");
  if (c.contains("azp") && azp != cliente) return false;
  if (aud->is_string()) return aud->as_string() == cliente;
  if (!aud->is_array()) return false;
  bool contem = false;
  for (const bj::value& a : aud->as_array())
    contem = contem || (a.is_string() && a.as_string() == cliente);
  // Several audiences: the token must say it was issued to this client.
  return contem && (aud->as_array().size() == 1 || azp == cliente);
}

}  // namespace

ProvedorOIDC::ProvedorOIDC(ConfigOIDC cfg, Relogio relogio)
    : cfg_(std::move(cfg)), relogio_(std::move(relogio)) {
  while (cfg_.emissor.ends_with('/') && cfg_.emissor.size() > 8) cfg_.emissor.pop_back();
}

// Keeps the document only after its checks pass, so a failure is tried again at the next call.
// Threads that arrive before the first success may each fetch it, and the last to finish is kept.
std::expected<ProvedorOIDC::Descoberta, errors::Error> ProvedorOIDC::Descobrir() {
  {
    std::lock_guard lock(mu_);
    if (descoberta_) return *descoberta_;
  }
  auto r = ChamarHTTP({.url = cfg_.emissor + "/.well-known/openid-configuration"});
  if (!r) return std::unexpected(r.error());
  auto doc = r->status == 200 ? ObjetoJSON(r->corpo) : std::nullopt;
  if (!doc) return std::unexpected(ErrProvedorIndisponivel.Wrap("descoberta"));
  Descoberta d{.autorizacao = std::string(TextoJSON(*doc, "authorization_endpoint")),
               .token = std::string(TextoJSON(*doc, "token_endpoint")),
               .jwks = std::string(TextoJSON(*doc, "jwks_uri")),
               .userinfo = std::string(TextoJSON(*doc, "userinfo_endpoint"))};
  if (const bj::value* m = doc->if_contains("token_endpoint_auth_methods_supported");
      m && m->is_array()) {
    auto lista = [&](std::string_view nome) {
      for (const bj::value& v : m->as_array()) {
        if (v.is_string() && v.as_string() == nome) return true;
      }
      return false;
    };
    // With no list, or with neither method in it, the secret goes in the Basic header.
    d.segredoNoCorpo = !lista("client_secret_basic") && lista("client_secret_post");
  }
  if (TextoJSON(*doc, "issuer") != cfg_.emissor || !EnderecoWeb(d.autorizacao) ||
      !EnderecoWeb(d.token) || !EnderecoWeb(d.jwks) ||
      (!d.userinfo.empty() && !EnderecoWeb(d.userinfo))) {
    return std::unexpected(
        ErrProvedorIndisponivel.Wrap("descoberta de outro emissor ou incompleta"));
  }
  std::lock_guard lock(mu_);
  descoberta_ = d;
  return d;
}

// `renovar` skips the cached set but replaces it only after a good answer, so a failed renewal
// leaves the old keys in place. The text is returned by copy, since another thread may replace
// jwks_ once the lock is released.
std::expected<std::string, errors::Error> ProvedorOIDC::Chaves(bool renovar) {
  {
    std::lock_guard lock(mu_);
    if (jwks_ && !renovar) return *jwks_;
  }
  auto d = Descobrir();
  if (!d) return std::unexpected(d.error());
  auto r = ChamarHTTP({.url = d->jwks});
  if (!r) return std::unexpected(r.error());
  if (r->status != 200 || !ObjetoJSON(r->corpo)) {
    return std::unexpected(ErrProvedorIndisponivel.Wrap("chaves"));
  }
  std::lock_guard lock(mu_);
  jwks_ = r->corpo;
  return r->corpo;
}

std::expected<ProvedorOIDC::Inicio, errors::Error> ProvedorOIDC::Iniciar() {
  auto d = Descobrir();
  if (!d) return std::unexpected(d.error());
  const std::string estado = AleatorioHex(32);
  // Only the hash of the verifier goes into the URL; the verifier itself is first sent in
  // Concluir's token request.
  const Pendente p{.nonce = AleatorioHex(32),
                   .verificador = AleatorioHex(32),
                   .expira = relogio_() + kValidadeLogin};
  std::string url = d->autorizacao + (d->autorizacao.find('?') == std::string::npos ? "?" : "&");
  url += "response_type=code&scope=openid%20email%20profile&client_id=" +
         http::QueryEscape(cfg_.clienteId) + "&redirect_uri=" + http::QueryEscape(cfg_.urlRetorno) +
         "&state=" + estado + "&nonce=" + p.nonce +
         "&code_challenge_method=S256&code_challenge=" + DesafioS256(p.verificador);
  std::lock_guard lock(mu_);
  const auto agora = relogio_();
  // Concluir erases from the map but not from ordem_, so states already taken are dropped here
  // when they reach the front. Logins share one lifetime, so the walk can stop at the first live
  // one unless the map is full: at 10000 live logins the oldest goes, leaving 9999 and room for
  // the new one.
  while (!ordem_.empty()) {
    auto it = pendentes_.find(ordem_.front());
    const bool vencido = it == pendentes_.end() || it->second.expira <= agora;
    if (!vencido && pendentes_.size() < kMaximoLogins) break;
    if (it != pendentes_.end()) pendentes_.erase(it);
    ordem_.pop_front();
  }
  pendentes_.emplace(estado, p);
  ordem_.push_back(estado);
  return Inicio{.url = std::move(url), .estado = estado};
}

std::expected<IdentidadeOIDC, errors::Error> ProvedorOIDC::Concluir(std::string_view estado,
                                                                    std::string_view estadoCookie,
                                                                    std::string_view codigo) {
  std::optional<Pendente> p;
  {
    std::lock_guard lock(mu_);
    // Lookup and removal share one lock, so of two returns with the same state only one gets the
    // login. It is gone before the checks below, so a wrong cookie or a failed exchange also ends
    // it.
    if (auto it = pendentes_.find(estado); it != pendentes_.end()) {
      p = std::move(it->second);
      pendentes_.erase(it);
    }
  }
  if (!p || p->expira <= relogio_() || !IgualEmTempoConstante(estado, estadoCookie)) {
    return std::unexpected(ErrEstadoDesconhecido);
  }
  if (codigo.empty()) return std::unexpected(Recusa("sem codigo"));
  auto d = Descobrir();
  if (!d) return std::unexpected(d.error());
  PedidoHTTP pedido{
      .url = d->token,
      .formulario = "grant_type=authorization_code&code=" + http::QueryEscape(codigo) +
                    "&redirect_uri=" + http::QueryEscape(cfg_.urlRetorno) +
                    "&code_verifier=" + p->verificador};
  if (d->segredoNoCorpo) {
    pedido.formulario += "&client_id=" + http::QueryEscape(cfg_.clienteId) +
                         "&client_secret=" + http::QueryEscape(cfg_.clienteSegredo);
  } else {
    // Each half is escaped before ":" joins them, as OAuth 2.0 asks for client credentials in a
    // Basic header.
    pedido.cabecalhos.push_back(
        "Authorization: Basic " +
        Base64(http::QueryEscape(cfg_.clienteId) + ":" + http::QueryEscape(cfg_.clienteSegredo)));
  }
  auto r = ChamarHTTP(pedido);
  if (!r) return std::unexpected(r.error());
  auto corpo = ObjetoJSON(r->corpo);
  if (r->status != 200 || !corpo) return std::unexpected(Recusa("troca do codigo"));
  auto id = ConferirToken(TextoJSON(*corpo, "id_token"), p->nonce);
  if (!id || !id->email.empty() || d->userinfo.empty()) return id;
  return PerguntarUserinfo(*d, TextoJSON(*corpo, "access_token"), *std::move(id));
}

// Without an access token the identity goes back with its e-mail still empty, but once the
// endpoint is asked, any failure fails the login. The address and its verified flag both come from
// this answer, so the flag describes that address; a name in the ID token is kept.
std::expected<IdentidadeOIDC, errors::Error> ProvedorOIDC::PerguntarUserinfo(
    const Descoberta& d, std::string_view acesso, IdentidadeOIDC id) {
  if (acesso.empty()) return id;
  PedidoHTTP pedido{.url = d.userinfo};
  pedido.cabecalhos.push_back("Authorization: Bearer " + std::string(acesso));
  auto r = ChamarHTTP(pedido);
  if (!r) return std::unexpected(r.error());
  auto c = r->status == 200 ? ObjetoJSON(r->corpo) : std::nullopt;
  if (!c) return std::unexpected(Recusa("userinfo"));
  if (TextoJSON(*c, "sub") != id.sub) return std::unexpected(Recusa("userinfo de outro sujeito"));
  const bj::value* verificado = c->if_contains("email_verified");
  id.email = std::string(TextoJSON(*c, "email"));
  id.emailVerificado = verificado && verificado->is_bool() && verificado->as_bool();
  if (id.nome.empty()) id.nome = std::string(TextoJSON(*c, "name"));
  return id;
}

std::expected<IdentidadeOIDC, errors::Error> ProvedorOIDC::ConferirToken(std::string_view idToken,
                                                                         std::string_view nonce) {
  auto chaves = Chaves(false);
  if (!chaves) return std::unexpected(chaves.error());
  auto c = VerificarJWS(idToken, *chaves);
  // Only an unknown key leads to a second fetch, and just one: a token still unmatched after the
  // renewal is refused.
  if (!c && c.error().Is(ErrChaveDesconhecida)) {
    chaves = Chaves(true);
    if (!chaves) return std::unexpected(chaves.error());
    c = VerificarJWS(idToken, *chaves);
  }
  if (!c) return std::unexpected(Recusa(c.error().Message()));
  const std::int64_t agora =
      std::chrono::duration_cast<std::chrono::seconds>(relogio_().time_since_epoch()).count();
  const auto exp = Segundos(*c, "exp");
  const auto iat = Segundos(*c, "iat");
  if (TextoJSON(*c, "iss") != cfg_.emissor) return std::unexpected(Recusa("iss"));
  if (!Audiencia(*c, cfg_.clienteId)) return std::unexpected(Recusa("aud"));
  // kFolga widens both time limits: with "exp" 1000 the token passes until 1059 and is refused at
  // 1060, and with "iat" 1000 it passes from 940 on.
  if (!exp || *exp + kFolga.count() <= agora) return std::unexpected(Recusa("exp"));
  if (!iat || *iat > agora + kFolga.count()) return std::unexpected(Recusa("iat"));
  if (!IgualEmTempoConstante(TextoJSON(*c, "nonce"), nonce))
    return std::unexpected(Recusa("nonce"));
  // Counts only as the JSON value true; the string "true" leaves the address unverified.
  const bj::value* verificado = c->if_contains("email_verified");
  if (TextoJSON(*c, "sub").empty()) return std::unexpected(Recusa("sub"));
  return IdentidadeOIDC{
      .sub = std::string(TextoJSON(*c, "sub")),
      .email = std::string(TextoJSON(*c, "email")),
      .emailVerificado = verificado && verificado->is_bool() && verificado->as_bool(),
      .nome = std::string(TextoJSON(*c, "name"))};
}

}  // namespace uzonps
