/*
 * Guards the panel behind one shared password. A successful login post stores a cookie, and the
 * guard reads that cookie on later requests before passing them on. Issuing and checking both
 * depend on whether Sessao is set: with it the cookie holds a signed session, without it the
 * Token. The two choices must stay in step, or a fresh login would be sent straight back to the
 * login page.
 */
#include "internal/uzonps/painel/painel.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "internal/uzonps/painel/hex.hpp"
#include "internal/uzonps/painel/painel_estilo.hpp"
#include "lib/http/cookie.hpp"
#include "lib/http/form.hpp"
#include "lib/http/responses.hpp"

namespace uzonps {

namespace {

constexpr std::string_view kLoginPage = R"(<!doctype html>
<html lang="pt-br">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>u-zo.nps • Painel</title>
<style>
body{font-family:system-ui,-apple-system,Segoe UI,Roboto,Helvetica,Arial,sans-serif;padding:24px}
.card{max-width:420px;margin:0 auto;border:1px solid #e5e5e5;border-radius:12px;padding:16px}
label{display:block;font-size:12px;color:#444;margin-bottom:6px}
input{width:100%;padding:10px;border:1px solid #ddd;border-radius:10px}
button{margin-top:12px;width:100%;padding:10px 14px;border-radius:10px;border:1px solid #111;background:#111;color:#fff;cursor:pointer}
.muted{color:#555;font-size:13px}
)";

// kLoginPage stops inside an open style element, so the shared style rules fit between the two
// pieces; this one closes the element before the body starts.
constexpr std::string_view kLoginFim = R"(</style>
</head>
<body>
<main>
<div class="card">
<h1>u-zo.nps • Painel</h1>
<p class="muted">Acesso protegido por senha (SENHA_PAINEL).</p>
<form method="POST" action="/painel/login">
<label for="senha">Senha</label>
<input id="senha" type="password" name="senha" autocomplete="current-password">
<button type="submit">Entrar</button>
</form>
</div>
</main>
</body>
</html>
)";

void Texto(http::ResponseWriter& w, int status, std::string_view body) {
  w.WriteHeader(status);
  (void)w.Write(body);
}

}  // namespace

// Two empty texts compare equal, so a caller must rule out an empty secret first, as
// handlerLoginPost does through habilitado().
bool IgualEmTempoConstante(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Differing bits accumulate and the loop has no early exit: 'a' against 'b' leaves 3 in diff,
    // and later equal bytes cannot clear it.
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

std::string gerarTokenPainel() {
  std::array<unsigned char, 32> raw;
  std::size_t got = 0;
  while (got < raw.size()) {
    // getrandom may deliver fewer bytes than asked, so each round continues at offset `got` until
    // all 32 are filled.
    ssize_t n = getrandom(raw.data() + got, raw.size() - got, 0);
    if (n <= 0) {
      std::fputs("painel: secure random source failed\n", stderr);
      _exit(1);
    }
    got += static_cast<std::size_t>(n);
  }
  return HexMinusculo(raw);
}

bool AuthPainel::isAutenticado(const http::Request& r) const {
  auto valor = http::CookieValue(r.headers, cookieName());
  if (!valor) return false;
  if (Sessao) return Sessao->Valida(*valor, std::chrono::system_clock::now());
  return IgualEmTempoConstante(*valor, Token);
}

http::Handler AuthPainel::middleware(http::Handler next) const {
  // The handler holds its own copy of the settings, so it stays valid after the AuthPainel it was
  // made from is gone.
  return [auth = *this, next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
    // Tested before the cookie, so a disabled panel answers 401 instead of redirecting to a login
    // that cannot succeed.
    if (!auth.habilitado()) return Texto(w, 401, "painel desabilitado");
    if (!auth.isAutenticado(r)) return http::Redirect(w, r, "/painel/login", 302);
    next(w, r);
  };
}

void AuthPainel::handlerLoginGet(http::ResponseWriter& w, http::Request&) const {
  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  w.WriteHeader(200);
  // Joined on the first request and reused afterwards; initialisation of a local static is
  // thread-safe.
  static const std::string page =
      std::string(kLoginPage) + std::string(kEstiloAcessivel) + std::string(kLoginFim);
  (void)w.Write(page);
}

void AuthPainel::handlerLoginPost(http::ResponseWriter& w, http::Request& r) const {
  // Without this test an empty Senha would match an empty "senha" field.
  if (!habilitado()) return Texto(w, 401, "painel desabilitado");
  auto form = http::ParseForm(r);
  if (!form) return w.WriteHeader(400);
  if (!IgualEmTempoConstante(form->Get("senha"), Senha)) return Texto(w, 401, "senha invalida");

  const auto agora = std::chrono::system_clock::now();
  // A signed session's cookie leaves the browser when the server stops accepting it.
  w.Header().Add(
      "Set-Cookie",
      http::FormatSetCookie(http::SetCookie{
          .name = std::string(cookieName()),
          .value = Sessao ? Sessao->Emitir(agora) : Token,
          .path = "/",
          .expires = agora + (Sessao ? SessaoAssinada::kValidade : std::chrono::hours(24)),
          .http_only = true,
          .secure = r.https,
          .same_site = http::SameSite::kLax,
      }));
  http::Redirect(w, r, "/painel", 302);
}

void AuthPainel::handlerSair(http::ResponseWriter& w, http::Request& r) const {
  // The browser replaces a cookie only when name and path match those set at login; an expiry at
  // the 1970 epoch then makes it drop the cookie.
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
