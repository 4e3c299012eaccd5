/*
 * Shows the panel's accounts and turns each form post into one audited change. A post has its body
 * parsed and its target described in `alvo`; Registrado then records the act, runs the change and
 * marks the outcome, and Concluir picks the answer. The three changes to an existing account share
 * Mudar, which reads the id from the route and takes the change as a function, while creation
 * calls Registrado directly, having no id yet. Each change reports true when done, false when the
 * account was not found, or an error.
 */
#include "internal/uzonps/painel/contas_handlers.hpp"

#include <charconv>
#include <functional>

#include "internal/uzonps/handlerkit/answers.hpp"
#include "internal/uzonps/handlerkit/auditoria.hpp"
#include "internal/uzonps/handlerkit/pages.hpp"
#include "lib/http/form.hpp"
#include "lib/http/responses.hpp"
#include "lib/tmpl/value.hpp"

namespace uzonps {

namespace {

// The roles the forms offer, in the order shown; a role left out here cannot be chosen on the
// page.
constexpr Papel kPapeis[] = {Papel::kLeitor, Papel::kAnalista, Papel::kAdministrador};

// Builds a fresh list for each selector, because the selected mark belongs to one account. If
// `atual` matches no role name, no entry is marked.
tmpl::List Papeis(std::string_view atual) {
  tmpl::List out;
  for (Papel p : kPapeis) {
    out.push_back(tmpl::Record{{"Valor", std::string(NomeDoPapel(p))},
                               {"Selecionado", NomeDoPapel(p) == atual}});
  }
  return out;
}

void WriteContas(const ContasPainel& contas, http::ResponseWriter& w, http::Request& r, int status,
                 std::string mensagem) {
  // The accounts are read again for every answer, also after a refused change, so the page shows
  // what is stored and not what was typed. If the read fails, the 503 replaces the status the
  // caller asked for.
  auto lista = contas.Store().ListarContasPainel(r.context);
  if (!lista) {
    LogError("erro ao listar contas", lista.error());
    return WriteText(w, 503, "erro ao listar contas");
  }
  tmpl::List linhas;
  for (const db::ContaPainel& c : *lista) {
    // Only these fields reach the template; the password hash that ContaPainel also carries is
    // left out.
    linhas.push_back(tmpl::Record{{"ID", c.id},
                                  {"Acao", "/painel/contas/" + std::to_string(c.id)},
                                  {"Email", c.email},
                                  {"Nome", c.nome},
                                  {"Ativa", c.ativa},
                                  {"Papeis", Papeis(c.papel)}});
  }
  WritePagina(w, "painel_contas",
              RenderPagina("painel_contas", tmpl::Record{{"Titulo", "u-zo.nps • Contas"},
                                                         {"Tela", "contas"},
                                                         {"Mensagem", std::move(mensagem)},
                                                         {"Contas", std::move(linhas)},
                                                         {"Papeis", Papeis("leitor")}}),
              status);
}

// A change's outcome: back to the page, or the page with the client's mistake, or 503.
void Concluir(const ContasPainel& contas, http::ResponseWriter& w, http::Request& r,
              const std::expected<bool, pg::Error>& feito) {
  if (!feito) {
    // A mistake of the client, such as a password of the wrong length, brings the page back with a
    // 400 and the error's own text; other errors are logged and answered without their details.
    if (ErroDoCliente(feito.error())) {
      return WriteContas(contas, w, r, 400, feito.error().Message());
    }
    LogError("erro ao gravar conta", feito.error());
    return WriteText(w, 503, "erro ao gravar conta");
  }
  if (!*feito) return WriteText(w, 404, "conta nao encontrada");
  // A 303 makes the browser fetch the page with GET, so reloading it does not post the form again.
  http::Redirect(w, r, "/painel/contas", 303);
}

std::optional<std::int64_t> IdDaRota(const http::Request& r) {
  const std::string_view t = r.Param("id");
  std::int64_t id = 0;
  auto [fim, ec] = std::from_chars(t.data(), t.data() + t.size(), id);
  // The whole text must be a positive number: "12" gives 12, while "12x" stops early, an empty
  // text or one too large for 64 bits sets `ec`, and "0" or "-3" fails the last test. Callers
  // answer 404 for all of these.
  if (ec != std::errc{} || fim != t.data() + t.size() || id <= 0) return std::nullopt;
  return id;
}

// Records `acao` on `alvo`, makes the change and marks the act with its outcome.
void Registrado(const db::AuditoriaStore& auditoria, const ContasPainel& contas,
                http::ResponseWriter& w, http::Request& r, std::string_view acao, std::string alvo,
                const std::function<std::expected<bool, pg::Error>()>& mudanca) {
  auto ato = RegistrarAto(auditoria, r, acao, std::move(alvo));
  if (!ato) {
    LogError("erro ao registrar auditoria", ato.error());
    return WriteText(w, 503, "erro ao registrar auditoria");
  }
  const auto feito = mudanca();
  // Marked before the answer is written, so the record does not depend on the response. An error
  // and an account that was not found both count as not completed.
  ConcluirAto(auditoria, *ato, feito && *feito);
  Concluir(contas, w, r, feito);
}

using Mudanca = std::function<std::expected<bool, pg::Error>(
    const ContasPainel&, const ctx::Context&, std::int64_t, const http::Values&)>;

// `campo` is the form field the act's record names beside the account; never the password.
http::Handler Mudar(std::shared_ptr<const ContasPainel> contas,
                    std::shared_ptr<const db::AuditoriaStore> auditoria, std::string_view acao,
                    std::string_view campo, Mudanca mudanca) {
  // The shared pointers are copied, which keeps both objects alive as long as the route. `acao`
  // and `campo` are only views, so callers must pass text that outlives the router, as string
  // literals do.
  return [contas, auditoria, acao, campo, mudanca](http::ResponseWriter& w, http::Request& r) {
    auto form = http::ParseBodyForm(r);
    if (!form) return WriteText(w, 400, "formulario invalido");
    auto id = IdDaRota(r);
    if (!id) return WriteText(w, 404, "conta nao encontrada");
    std::string alvo = "conta=" + std::to_string(*id);
    // With id 7, the field "papel" and the value "analista" this gives "conta=7 papel=analista";
    // the password route passes an empty `campo` and records just "conta=7".
    if (!campo.empty()) alvo += " " + std::string(campo) + "=" + std::string(form->Get(campo));
    // Capturing by reference is sound here because Registrado runs the change before it returns.
    Registrado(*auditoria, *contas, w, r, acao, std::move(alvo),
               [&] { return mudanca(*contas, r.context, *id, *form); });
  };
}

}  // namespace

void RegisterContasPages(http::Router& guardado, std::shared_ptr<const ContasPainel> contas,
                         std::shared_ptr<const db::AuditoriaStore> auditoria) {
  // Paths are relative to the router given, while the redirect and the form actions spell out
  // /painel/contas; the router must therefore be mounted at /painel.
  guardado.Get("/contas", [contas](http::ResponseWriter& w, http::Request& r) {
    WriteContas(*contas, w, r, 200, "");
  });
  guardado.Post("/contas", [contas, auditoria](http::ResponseWriter& w, http::Request& r) {
    auto form = http::ParseBodyForm(r);
    if (!form) return WriteText(w, 400, "formulario invalido");
    // Holds the email and role as typed, since the record is made before Criar trims or checks
    // them. The password is left out.
    std::string alvo =
        "email=" + std::string(form->Get("email")) + " papel=" + std::string(form->Get("papel"));
    Registrado(*auditoria, *contas, w, r, contratos::kAtoContaCriada, std::move(alvo),
               [&]() -> std::expected<bool, pg::Error> {
                 auto id = contas->Criar(r.context, form->Get("email"), form->Get("nome"),
                                         form->Get("papel"), form->Get("senha"));
                 if (!id) return std::unexpected(id.error());
                 // The new id is not needed: creation either succeeds or gives an error, so the
                 // 404 for a missing account cannot arise here.
                 return true;
               });
  });
  guardado.Post("/contas/{id}/papel",
                Mudar(contas, auditoria, contratos::kAtoContaPapel, "papel",
                      [](const ContasPainel& c, const ctx::Context& ctx, std::int64_t id,
                         const http::Values& f) -> std::expected<bool, pg::Error> {
                        // Checked here because the role goes straight to the store, without a
                        // ContasPainel method in between that would refuse an unknown name.
                        if (!PapelDoNome(f.Get("papel"))) return std::unexpected(ErrPapelInvalido);
                        return c.Store().SetPapelContaPainel(ctx, id, f.Get("papel"));
                      }));
  guardado.Post("/contas/{id}/estado", Mudar(contas, auditoria, contratos::kAtoContaEstado, "ativa",
                                             [](const ContasPainel& c, const ctx::Context& ctx,
                                                std::int64_t id, const http::Values& f) {
                                               // Only "1" enables the account; any other value, or
                                               // a missing field, disables it.
                                               return c.Store().SetAtivaContaPainel(
                                                   ctx, id, f.Get("ativa") == "1");
                                             }));
  guardado.Post("/contas/{id}/senha", Mudar(contas, auditoria, contratos::kAtoContaSenha, "",
                                            [](const ContasPainel& c, const ctx::Context& ctx,
                                               std::int64_t id, const http::Values& f) {
                                              return c.RedefinirSenha(ctx, id, f.Get("senha"));
                                            }));
}

}  // namespace uzonps
