/*
 * Serves the panel's personal-data page and the two forms on it, export and anonymise. Both posts
 * take the same path: parse the form, turn its fields into a Titular, run the request under the
 * name "painel", and answer. Pagina writes the blank form, the refusals, the failures and the
 * anonymise result, which differ only in status and message; a successful export is the one answer
 * that is JSON instead.
 */
#include "internal/uzonps/dadospessoais/painel.hpp"

#include <fmt/format.h>

#include "internal/uzonps/dadospessoais/pedidos.hpp"
#include "internal/uzonps/dadospessoais/titular.hpp"
#include "internal/uzonps/painel/painel_estilo.hpp"
#include "lib/http/form.hpp"
#include "lib/http/html_escape.hpp"
#include "lib/slog/logger.hpp"

namespace uzonps {

namespace {

constexpr std::string_view kEstilo =
    "body{font-family:system-ui,-apple-system,Segoe UI,Roboto,Helvetica,Arial,sans-serif;"
    "padding:24px}\n"
    ".card{max-width:640px;margin:0 auto;border:1px solid #e5e5e5;border-radius:12px;"
    "padding:16px;margin-bottom:12px}\n"
    "label{display:block;font-size:12px;color:#444;margin:10px 0 6px}\n"
    "input[type=text],input[type=email]{width:100%;padding:10px;border:1px solid #ddd;"
    "border-radius:10px}\n"
    "button{margin-top:12px;padding:10px 14px;border-radius:10px;border:1px solid #111;"
    "background:#111;color:#fff;cursor:pointer}\n"
    ".muted{color:#555;font-size:13px}\n"
    ".badge{display:inline-block;padding:6px 10px;border-radius:999px;background:#f5f5f5;"
    "border:1px solid #e5e5e5}\n";

// The person's fields of one form; `form` keeps the ids of the two forms apart.
std::string Campos(std::string_view form) {
  // Only the ids carry the prefix: Campos("exportar") gives the id exportar-email, while the name
  // stays usuario_email. Both forms therefore post the same field names, and TitularDoForm can
  // read either.
  return fmt::format(R"(<label for="{0}-inquilino">Código do inquilino</label>
<input type="text" id="{0}-inquilino" name="inquilino_codigo" autocomplete="off">
<label for="{0}-usuario">Código do usuário</label>
<input type="text" id="{0}-usuario" name="usuario_codigo" autocomplete="off">
<label for="{0}-email">ou e-mail</label>
<input type="email" id="{0}-email" name="usuario_email" autocomplete="off">
)",
                     form);
}

void Pagina(http::ResponseWriter& w, int status, std::string_view mensagem) {
  // The styles are passed as arguments because fmt would take the braces of their CSS for
  // replacement fields if they stood in the template. Text inserted as an argument is not scanned
  // again.
  std::string out = fmt::format(R"(<!doctype html>
<html lang="pt-br">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>u-zo.nps • Dados pessoais</title>
<style>
{}{}</style>
</head>
<body>
<main>
<div class="card">
<h1>Dados pessoais</h1>
<p class="muted">Pedidos do titular (LGPD): exportar tudo o que está guardado sobre uma pessoa em todos os produtos, ou anonimizar os seus registros. As notas e as datas ficam, e o NPS não muda.</p>
<p class="atalhos"><a href="/painel">Voltar ao painel</a></p>
)",
                                kEstilo, uzonps::kEstiloAcessivel);
  // The message is escaped because it is not always a literal from here: TitularDoForm passes on
  // the reason TitularValido gives. An empty message leaves the badge out.
  if (!mensagem.empty()) {
    out += "<p class=\"badge\" role=\"status\">" + http::HtmlEscape(mensagem) + "</p>\n";
  }
  out +=
      R"(</div>
<div class="card">
<h2>Exportar</h2>
<form method="POST" action="/painel/dados-pessoais/exportar">
)" + Campos("exportar") +
      R"(<button type="submit">Exportar (JSON)</button>
</form>
</div>
<div class="card">
<h2>Anonimizar</h2>
<form method="POST" action="/painel/dados-pessoais/anonimizar">
)" + Campos("anonimizar") +
      R"(<p><input type="checkbox" id="justificativa" name="justificativa" value="1"> <label for="justificativa" style="display:inline">Apagar também os comentários</label></p>
<p><input type="checkbox" id="confirmar" name="confirmar" value="1" required> <label for="confirmar" style="display:inline">Confirmo: nomes, e-mails, telefones, IPs e navegadores desses registros serão apagados de vez</label></p>
<button type="submit">Anonimizar</button>
</form>
</div>
</main>
</body>
</html>
)";
  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  w.WriteHeader(status);
  (void)w.Write(out);
}

// Keeps a field that was not sent (nullopt) apart from one sent empty. Browsers send blank text
// inputs, so an untouched form arrives as three empty strings, and it is left to TitularValido to
// judge them.
std::optional<std::string> Valor(const http::Values& f, std::string_view nome) {
  if (!f.Has(nome)) return std::nullopt;
  return std::string(f.Get(nome));
}

// The form's person, or the page again with the reason (and nullopt).
std::optional<contratos::Titular> TitularDoForm(http::ResponseWriter& w, const http::Values& f) {
  auto t = TitularValido(Valor(f, "inquilino_codigo"), Valor(f, "usuario_codigo"),
                         Valor(f, "usuario_email"));
  if (!t) {
    Pagina(w, 400, t.error());
    return std::nullopt;
  }
  return *t;
}

// The database's own message goes to the log only; the browser gets a fixed text.
void FalhaBanco(http::ResponseWriter& w, std::string_view msg, const pg::Error& e) {
  slog::Default()->Error(msg, {slog::Err(e.Message())});
  Pagina(w, 500, "erro ao consultar o banco");
}

}  // namespace

void HandlerDadosPessoais(http::ResponseWriter& w, http::Request&) { Pagina(w, 200, ""); }

void HandlerExportarDadosPessoais(http::ResponseWriter& w, http::Request& r,
                                  const db::Store& store) {
  auto form = http::ParseForm(r);
  if (!form) return Pagina(w, 400, "formulario invalido");
  auto titular = TitularDoForm(w, *form);
  // The page with the reason has already been sent, so nothing more may be written to w.
  if (!titular) return;
  // The whole export is built in memory before any header is set, so a failed read can still
  // answer with the 500 page.
  auto json = ExportarJSON(r.context, store, *titular, "painel");
  if (!json) return FalhaBanco(w, "erro ao exportar dados pessoais", json.error());
  w.Header().Set("Content-Type", "application/json; charset=utf-8");
  // The file name is fixed, so it does not tell whose data the file holds.
  w.Header().Set("Content-Disposition", "attachment; filename=\"dados-pessoais.json\"");
  w.WriteHeader(200);
  (void)w.Write(*json);
}

void HandlerAnonimizarDadosPessoais(http::ResponseWriter& w, http::Request& r,
                                    const db::Store& store) {
  auto form = http::ParseForm(r);
  if (!form) return Pagina(w, 400, "formulario invalido");
  auto titular = TitularDoForm(w, *form);
  if (!titular) return;
  // The form's required attribute binds only browsers, so the confirmation is checked again here,
  // before any record is changed.
  if (form->Get("confirmar") != "1") return Pagina(w, 400, "confirme a anonimização");
  // Browsers leave an unticked box out of the post, so justificativa becomes false and the
  // comments are not asked to be cleared.
  auto feito = Anonimizar(r.context, store, *titular, form->Get("justificativa") == "1", "painel");
  if (!feito) return FalhaBanco(w, "erro ao anonimizar dados pessoais", feito.error());
  // For 12 records in 3 products the page says "Registros anonimizados: 12 (produtos: 3)".
  Pagina(
      w, 200,
      fmt::format("Registros anonimizados: {} (produtos: {})", feito->registros, feito->produtos));
}

}  // namespace uzonps
