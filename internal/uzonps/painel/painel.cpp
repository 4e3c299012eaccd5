/*
 * Logs people into the panel, by password or through an OpenID provider, and guards its pages. The
 * two routes in, handlerLoginPost and handlerSSORetorno, each obtain a session value and hand it
 * to Entrar, which records the login, sets the cookies and redirects. On later requests the guard
 * from middleware turns the session cookie back into a person and a role and passes both on in the
 * request's context. Helpers that return an empty optional have already written the answer, so
 * their callers must simply return. The session and device stores are null while the panel is
 * disabled, so code that uses them first checks habilitado() or the pointer.
 */
#include "internal/uzonps/painel/painel.hpp"

#include <vector>

#include "internal/uzonps/handlerkit/answers.hpp"
#include "internal/uzonps/handlerkit/auditoria.hpp"
#include "internal/uzonps/painel/cripto.hpp"
#include "internal/uzonps/painel/paginas_painel.hpp"
#include "internal/uzonps/painel/papeis_rotas.hpp"
#include "lib/http/cookie.hpp"
#include "lib/http/form.hpp"
#include "lib/http/responses.hpp"
#include "lib/http/url.hpp"
#include "lib/slog/logger.hpp"

namespace uzonps {

namespace {

// The browser gets the short fixed message with a 503, while the error's detail goes to the log
// alone. It only writes the answer: the caller still has to return.
void FalhaBanco(http::ResponseWriter& w, std::string_view msg, const pg::Error& err) {
  LogError(msg, err);
  WriteText(w, 503, msg);
}

// Keeps the values of repeated cookies in the order ReadCookies gives them, since a browser may
// send several cookies of one name; the callers try them all rather than trust the first. No such
// cookie gives an empty vector.
std::vector<std::string> ValoresDoCookie(const http::Request& r, std::string_view nome) {
  std::vector<std::string> out;
  for (http::Cookie& c : http::ReadCookies(r.headers, nome)) out.push_back(std::move(c.value));
  return out;
}

}  // namespace

// The reason goes to the log only; the browser reads the same "sso recusado" whatever went wrong.
// The failure is recorded under the actor in the context at that moment, so callers set kAtor
// first.
void AuthPainel::RecusarSSO(http::ResponseWriter& w, const http::Request& r,
                            std::string_view motivo) const {
  slog::Default()->Warn("sso recusado", {slog::String("motivo", motivo)});
  RegistrarFalhaDeLogin(r);
  WriteText(w, 401, "sso recusado");
}

std::string gerarTokenPainel() { return AleatorioHex(32); }

void AuthPainel::RegistrarFalhaDeLogin(const http::Request& r) const {
  if (!auditoria) return;
  // The refusal stands whether or not it could be recorded.
  if (auto ok = RegistrarAto(*auditoria, r, contratos::kAtoLoginFalhou); !ok) {
    LogError("erro ao registrar auditoria", ok.error());
  }
}

// Looks the account up, takes a slot of its quota, checks the password, gives the slot back and
// opens the session, in that order. An empty result means that a 401, 429 or 503 is already
// written.
std::optional<std::string> AuthPainel::AbrirSessaoConta(http::ResponseWriter& w, http::Request& r,
                                                        std::string_view email,
                                                        std::string_view senha) const {
  auto conta = contas->Buscar(r.context, email);
  if (!conta) {
    FalhaBanco(w, "erro ao verificar senha", conta.error());
    return std::nullopt;
  }
  // Recorded under the account's own e-mail, never the text typed: what lands in the e-mail
  // field of a login that names no account may be somebody's password.
  r.context = r.context.WithValue(kAtor, *conta ? (*conta)->email : std::string(kAtorDesconhecido));
  // Charged to the account itself, however its e-mail was written. An e-mail of no account
  // takes no slot: the address, stranger and device quotas bound those guesses, and a flood of
  // made-up e-mails could otherwise push a real account's spent quota out of memory.
  const std::string chave = *conta ? std::to_string((*conta)->id) : "";
  // The slot is taken before the password is checked, so guesses sent in parallel cannot all slip
  // in ahead of the count. A refusal carries the wait in Retry-After.
  if (auto espera = chave.empty() ? std::nullopt : limitadorContas->Tentar(chave)) {
    w.Header().Set("Retry-After", std::to_string(espera->count()));
    WriteText(w, 429, "muitas tentativas");
    return std::nullopt;
  }
  // Called even when no account matched, so an unknown e-mail and a wrong password end in the same
  // record and the same 401. The lines below dereference the account and therefore depend on a
  // false result when there is none.
  if (!contas->ConferirSenha(r.context, *conta, senha)) {
    RegistrarFalhaDeLogin(r);
    WriteText(w, 401, "senha invalida");
    return std::nullopt;
  }
  // Success returns the slot taken above, so only failures use up the quota: two wrong passwords
  // followed by the right one leave two slots spent, not three.
  limitadorContas->Devolver(chave);
  // Passing the generation read with the account lets the store refuse if the account has changed
  // since. Two layers come back: an error is a database failure, an empty optional a refusal.
  auto sessao = sessoes->AbrirConta(r.context, (*conta)->id, (*conta)->geracao);
  if (!sessao) {
    FalhaBanco(w, "erro ao abrir sessao", sessao.error());
    return std::nullopt;
  }
  // Disabled or changed between the check and the session: as if the password were wrong.
  if (!*sessao) WriteText(w, 401, "senha invalida");
  return *sessao;
}

std::expected<std::optional<db::SessaoPainelAberta>, pg::Error> AuthPainel::SessaoDe(
    const http::Request& r) const {
  // Becomes a successful result holding no session, not an error, so callers treat it like a
  // visitor who is not logged in.
  if (!sessoes) return std::nullopt;
  return sessoes->Aberta(r.context, ValoresDoCookie(r, cookieName()));
}

std::optional<std::string> AuthPainel::DispositivoDe(const http::Request& r) const {
  if (!dispositivos) return std::nullopt;
  const auto agora = std::chrono::system_clock::now();
  // The first value recognised wins; expired or foreign ones are passed over, so a stray cookie
  // does not hide a good one.
  for (const std::string& v : ValoresDoCookie(r, CookieDispositivo())) {
    if (auto id = dispositivos->Reconhecer(v, agora)) return id;
  }
  return std::nullopt;
}

// The handler keeps its own copy of this object, whose shared pointers keep the stores alive for
// as long as the route exists. The checks run from cheapest to most specific: panel enabled,
// session open, role sufficient.
http::Handler AuthPainel::middleware(http::Handler next) const {
  return [auth = *this, next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
    if (!auth.habilitado()) return WriteText(w, 401, "painel desabilitado");
    auto aberta = auth.SessaoDe(r);
    if (!aberta) return FalhaBanco(w, "erro ao verificar sessao", aberta.error());
    if (!*aberta) return http::Redirect(w, r, "/painel/login", 302);
    const db::SessaoPainelAberta& s = **aberta;
    // A session without an account belongs to the built-in administrator. An account whose stored
    // role name is not recognised drops to reader instead of gaining rights or failing.
    const Papel papel =
        s.contaId ? PapelDoNome(s.papel).value_or(Papel::kLeitor) : Papel::kAdministrador;
    // Needs the route pattern already set by the router. A route absent from the table is refused
    // even to an administrator, so a new page needs its row there; a row without a role admits any
    // open session.
    const RotaPainel* rota = RotaDoPainel(r.method, r.route_pattern);
    if (!rota || (rota->papel && *rota->papel > papel)) return WriteText(w, 403, "sem permissao");
    r.context = r.context.WithValue(kAtor, s.contaId ? s.email : std::string(kAtorAdministrador))
                    .WithValue(kPapel, std::string(NomeDoPapel(papel)));
    next(w, r);
  };
}

void AuthPainel::handlerLoginGet(http::ResponseWriter& w, http::Request&) const {
  WritePagina(w, "painel_login", BuildLoginHTML(sso != nullptr));
}

// An e-mail selects the account login; without one, or without accounts, the password is compared
// with the built-in administrator's. In the latter case a typed e-mail is ignored.
void AuthPainel::handlerLoginPost(http::ResponseWriter& w, http::Request& r) const {
  if (!habilitado()) return WriteText(w, 401, "painel desabilitado");
  // From the body only: a password in the URL would stay in every proxy's access log.
  auto form = http::ParseBodyForm(r);
  if (!form) return w.WriteHeader(400);
  // A view into the form, which must stay alive until the account login below has finished with
  // it.
  const std::string_view email = form->Get("email");
  std::string valor;
  if (email.empty() || !contas) {
    // Compared in constant time, so the time taken does not reveal how much of a guess was right.
    if (!IgualEmTempoConstante(form->Get("senha"), Senha)) {
      RegistrarFalhaDeLogin(r);
      return WriteText(w, 401, "senha invalida");
    }
    auto sessao = sessoes->Abrir(r.context);
    if (!sessao) return FalhaBanco(w, "erro ao abrir sessao", sessao.error());
    valor = std::move(*sessao);
  } else {
    auto sessao = AbrirSessaoConta(w, r, email, form->Get("senha"));
    if (!sessao) return;
    valor = std::move(*sessao);
  }
  Entrar(w, r, std::move(valor));
}

void AuthPainel::Entrar(http::ResponseWriter& w, http::Request& r, std::string valor) const {
  // No login goes unrecorded: the session opened stays unknown to the browser.
  if (auditoria) {
    if (auto ok = RegistrarAto(*auditoria, r, contratos::kAtoLogin); !ok) {
      return FalhaBanco(w, "erro ao registrar auditoria", ok.error());
    }
  }
  // One instant serves both cookies and the device token, so their lifetimes count from the same
  // moment. The cookies are added, not set, because a second Set would replace the first header.
  const auto agora = std::chrono::system_clock::now();
  // The cookie leaves the browser when the server stops accepting the session.
  w.Header().Add("Set-Cookie", http::FormatSetCookie(http::SetCookie{
                                   .name = std::string(cookieName()),
                                   .value = std::move(valor),
                                   .path = "/",
                                   .expires = agora + SessoesPainel::kValidade,
                                   .http_only = true,
                                   .secure = r.https,
                                   .same_site = http::SameSite::kLax,
                               }));
  // Sent back only to the login form, and never with a request another site starts.
  w.Header().Add("Set-Cookie", http::FormatSetCookie(http::SetCookie{
                                   .name = std::string(CookieDispositivo()),
                                   .value = dispositivos->Emitir(agora),
                                   .path = "/painel/login",
                                   .expires = agora + DispositivosPainel::kValidade,
                                   .http_only = true,
                                   .secure = r.https,
                                   .same_site = http::SameSite::kStrict,
                               }));
  http::Redirect(w, r, "/painel", 302);
}

void AuthPainel::handlerSair(http::ResponseWriter& w, http::Request& r) const {
  if (sessoes) {
    // The sessions end in the database before the cookie is cleared. If that fails, the browser
    // keeps its cookie and the logout can be tried again.
    auto ok = sessoes->Encerrar(r.context, ValoresDoCookie(r, cookieName()));
    if (!ok) return FalhaBanco(w, "erro ao encerrar sessao", ok.error());
  }
  // An expiry at the epoch makes the browser drop the cookie. Name and path must match those used
  // in Entrar, or the browser would keep the original beside this one.
  w.Header().Add("Set-Cookie", http::FormatSetCookie(http::SetCookie{
                                   .name = std::string(cookieName()),
                                   .value = "",
                                   .path = "/",
                                   .expires = std::chrono::system_clock::time_point{},
                                   .http_only = true,
                                   .secure = r.https,
                                   .same_site = http::SameSite::kLax,
                               }));
  http::Redirect(w, r, "/painel/login", 302);
}

void AuthPainel::handlerSSO(http::ResponseWriter& w, http::Request& r) const {
  if (!sso || !habilitado()) return http::NotFound(w, r);
  // Yields the login's state, which goes into the cookie, and the provider's address, which goes
  // into the redirect; handlerSSORetorno later hands both the returned state and the cookie to
  // Concluir.
  auto inicio = sso->Iniciar();
  if (!inicio) {
    LogError("provedor indisponivel", inicio.error());
    return WriteText(w, 502, "provedor indisponivel");
  }
  // Lax, so that the provider's redirect back (a top-level GET from its site) brings it.
  w.Header().Add("Set-Cookie",
                 http::FormatSetCookie(http::SetCookie{
                     .name = std::string(CookieSSO()),
                     .value = std::move(inicio->estado),
                     .path = "/painel/sso",
                     .expires = std::chrono::system_clock::now() + ProvedorOIDC::kValidadeLogin,
                     .http_only = true,
                     .secure = r.https,
                     .same_site = http::SameSite::kLax,
                 }));
  http::Redirect(w, r, inicio->url, 302);
}

std::optional<db::ContaPainel> AuthPainel::ContaDoSSO(http::ResponseWriter& w, http::Request& r,
                                                      const IdentidadeOIDC& id) const {
  auto conta = contas->Buscar(r.context, id.email);
  if (!conta) {
    FalhaBanco(w, "erro ao verificar conta", conta.error());
    return std::nullopt;
  }
  // A disabled account is returned too; the caller checks `ativa`.
  if (*conta) return **conta;
  const std::string& papel = sso->Config().papelNovasContas;
  if (papel.empty() || !EmailDeConta(id.email)) {
    RecusarSSO(w, r, "nenhuma conta tem o e-mail");
    return std::nullopt;
  }
  const std::string email = *EmailDeConta(id.email);
  // Set before the record below, so that the creation is recorded under the new account's own
  // e-mail.
  r.context = r.context.WithValue(kAtor, email);
  if (auditoria) {
    // Recorded before the account is made: if the record fails, no account appears without a
    // trace.
    if (auto ato = RegistrarAto(*auditoria, r, contratos::kAtoContaCriada,
                                "email=" + email + " papel=" + papel + " sso");
        !ato) {
      FalhaBanco(w, "erro ao registrar auditoria", ato.error());
      return std::nullopt;
    }
  }
  // Nobody knows this password: the account signs in through the provider until an
  // administrator gives it one.
  auto criada =
      contas->Criar(r.context, email, id.nome.empty() ? email : id.nome, papel, AleatorioHex(32));
  // An existing account is no failure here: when two first logins of one person race, the loser
  // goes on to read the account the winner made.
  if (!criada && !criada.error().Is(db::ErrContaExistente)) {
    FalhaBanco(w, "erro ao criar conta", criada.error());
    return std::nullopt;
  }
  conta = contas->Buscar(r.context, email);
  if (!conta || !*conta) {
    // The lookup can succeed and still find nothing, for instance if the account was removed in
    // between; that case has no database error, so one is made for the log.
    FalhaBanco(w, "erro ao verificar conta", conta ? pg::Error("conta sumiu") : conta.error());
    return std::nullopt;
  }
  return **conta;
}

void AuthPainel::handlerSSORetorno(http::ResponseWriter& w, http::Request& r) const {
  if (!sso || !habilitado() || !contas) return http::NotFound(w, r);
  // Until the provider's answer is checked nobody is known, and refusals are recorded under the
  // unknown actor.
  r.context = r.context.WithValue(kAtor, std::string(kAtorDesconhecido));
  const http::Values q = http::QueryValues(r.raw_query);
  std::string cookie;
  for (http::Cookie& c : http::ReadCookies(r.headers, CookieSSO())) cookie = std::move(c.value);
  // When the provider reports an error, an empty code is passed on, even if the query also carries
  // one.
  auto id = sso->Concluir(q.Get("state"), cookie, q.Has("error") ? "" : q.Get("code"));
  if (!id) {
    if (id.error().Is(ErrProvedorIndisponivel)) {
      LogError("provedor indisponivel", id.error());
      return WriteText(w, 502, "provedor indisponivel");
    }
    return RecusarSSO(w, r, id.error().Message());
  }
  // An unverified e-mail proves nothing about who holds the account.
  if (!id->emailVerificado || id->email.empty()) return RecusarSSO(w, r, "e-mail nao verificado");
  // Must follow the verified e-mail check, because the e-mail alone decides which account is
  // opened or created.
  auto conta = ContaDoSSO(w, r, *id);
  if (!conta) return;
  r.context = r.context.WithValue(kAtor, conta->email);
  if (!conta->ativa) return RecusarSSO(w, r, "conta desativada");
  auto sessao = sessoes->AbrirConta(r.context, conta->id, conta->geracao);
  if (!sessao) return FalhaBanco(w, "erro ao abrir sessao", sessao.error());
  // A disabled account, or one changed since it was read.
  if (!*sessao) return RecusarSSO(w, r, "conta mudou");
  w.Header().Add("Set-Cookie", http::FormatSetCookie(http::SetCookie{
                                   .name = std::string(CookieSSO()),
                                   .value = "",
                                   .path = "/painel/sso",
                                   .expires = std::chrono::system_clock::time_point{},
                                   .http_only = true,
                                   .secure = r.https,
                                   .same_site = http::SameSite::kLax,
                               }));
  Entrar(w, r, std::move(**sessao));
}

}  // namespace uzonps
