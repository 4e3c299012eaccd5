#include "internal/uzonps/painel/painel.hpp"

#include <vector>

#include "internal/uzonps/handlerkit/answers.hpp"
#include "internal/uzonps/handlerkit/auditoria.hpp"
#include "internal/uzonps/painel/cripto.hpp"
#include "internal/uzonps/painel/paginas_painel.hpp"
#include "lib/http/cookie.hpp"
#include "lib/http/form.hpp"
#include "lib/http/responses.hpp"

namespace uzonps {

namespace {

void FalhaBanco(http::ResponseWriter& w, std::string_view msg, const pg::Error& err) {
  LogError(msg, err);
  WriteText(w, 503, msg);
}

std::vector<std::string> ValoresDoCookie(const http::Request& r, std::string_view nome) {
  std::vector<std::string> out;
  for (http::Cookie& c : http::ReadCookies(r.headers, nome)) out.push_back(std::move(c.value));
  return out;
}

}  // namespace

std::string gerarTokenPainel() { return AleatorioHex(32); }

std::expected<bool, pg::Error> AuthPainel::isAutenticado(const http::Request& r) const {
  if (!sessoes) return false;
  return sessoes->Aberta(r.context, ValoresDoCookie(r, cookieName()));
}

std::optional<std::string> AuthPainel::DispositivoDe(const http::Request& r) const {
  if (!dispositivos) return std::nullopt;
  const auto agora = std::chrono::system_clock::now();
  for (const std::string& v : ValoresDoCookie(r, CookieDispositivo())) {
    if (auto id = dispositivos->Reconhecer(v, agora)) return id;
  }
  return std::nullopt;
}

http::Handler AuthPainel::middleware(http::Handler next) const {
  return [auth = *this, next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
    if (!auth.habilitado()) return WriteText(w, 401, "painel desabilitado");
    auto aberta = auth.isAutenticado(r);
    if (!aberta) return FalhaBanco(w, "erro ao verificar sessao", aberta.error());
    if (!*aberta) return http::Redirect(w, r, "/painel/login", 302);
    next(w, r);
  };
}

void AuthPainel::handlerLoginGet(http::ResponseWriter& w, http::Request&) const {
  WritePagina(w, "painel_login", BuildLoginHTML());
}

void AuthPainel::handlerLoginPost(http::ResponseWriter& w, http::Request& r) const {
  if (!habilitado()) return WriteText(w, 401, "painel desabilitado");
  // From the body only: a password in the URL would stay in every proxy's access log.
  auto form = http::ParseBodyForm(r);
  if (!form) return w.WriteHeader(400);
  if (!IgualEmTempoConstante(form->Get("senha"), Senha)) {
    if (auditoria) {
      if (auto ok = RegistrarAto(*auditoria, r, contratos::kAtoLoginFalhou); !ok) {
        LogError("erro ao registrar auditoria", ok.error());
      }
    }
    return WriteText(w, 401, "senha invalida");
  }

  auto sessao = sessoes->Abrir(r.context);
  if (!sessao) return FalhaBanco(w, "erro ao abrir sessao", sessao.error());
  // No login goes unrecorded: the session opened stays unknown to the browser.
  if (auditoria) {
    if (auto ok = RegistrarAto(*auditoria, r, contratos::kAtoLogin); !ok) {
      return FalhaBanco(w, "erro ao registrar auditoria", ok.error());
    }
  }
  const auto agora = std::chrono::system_clock::now();
  // The cookie leaves the browser when the server stops accepting the session.
  w.Header().Add("Set-Cookie", http::FormatSetCookie(http::SetCookie{
                                   .name = std::string(cookieName()),
                                   .value = std::move(*sessao),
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
    auto ok = sessoes->Encerrar(r.context, ValoresDoCookie(r, cookieName()));
    if (!ok) return FalhaBanco(w, "erro ao encerrar sessao", ok.error());
  }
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

}  // namespace uzonps
