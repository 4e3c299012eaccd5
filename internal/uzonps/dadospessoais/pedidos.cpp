/*
 * Carries out the export and the anonymisation for both the API and the panel. Each fills in the
 * target of the act it was given, calls the stores and logs one INFO line after success; a failure
 * returns the store's error and logs nothing here. The two differ in their audit trail: an export
 * registers its act, reads and then marks the outcome, while an anonymisation hands its act to the
 * store along with the change.
 */
#include "internal/uzonps/dadospessoais/pedidos.hpp"

#include <chrono>
#include <optional>

#include "internal/contratos/instante.hpp"
#include "lib/json/write.hpp"
#include "lib/slog/logger.hpp"

namespace uzonps {

namespace {

// "email" is the fallback, so the titular must already name someone, as TitularValido ensures.
std::string_view Criterio(const contratos::Titular& t) {
  if (t.PorCodigo() && t.PorEmail()) return "codigo_e_email";
  return t.PorCodigo() ? "codigo" : "email";
}

// Codes 7 and 42 together with an e-mail give "inquilino_codigo=7 usuario_codigo=42
// criterio=codigo_e_email". The address itself is left out on purpose, because the trail must not
// hold it. Dereferencing the codes relies on PorCodigo being true only when both are present.
std::string AlvoTitular(const contratos::Titular& t) {
  std::string alvo;
  if (t.PorCodigo())
    alvo = "inquilino_codigo=" + *t.InquilinoCodigo + " usuario_codigo=" + *t.UsuarioCodigo;
  if (t.PorEmail()) alvo += alvo.empty() ? "criterio=email" : " criterio=codigo_e_email";
  return alvo;
}

// An absent value is written as null instead of being dropped, so every record has the same keys.
void Texto(json::Object& o, std::string_view k, const std::optional<std::string>& v) {
  if (v) {
    o.String(k, *v);
  } else {
    o.Raw(k, "null");
  }
}

void Instante(json::Object& o, std::string_view k,
              const std::optional<std::chrono::system_clock::time_point>& v) {
  if (v) {
    o.String(k, contratos::InstanteRFC3339(*v));
  } else {
    o.Raw(k, "null");
  }
}

std::string RegistroJSON(const contratos::RegistroPessoal& r) {
  json::Object o;
  o.String("produto", r.Produto).String("id", r.ID).String("produto_nome", r.ProdutoNome);
  o.String("inquilino_codigo", r.InquilinoCodigo).String("inquilino_nome", r.InquilinoNome);
  Texto(o, "usuario_codigo", r.UsuarioCodigo);
  o.String("usuario_nome", r.UsuarioNome);
  Texto(o, "usuario_email", r.UsuarioEmail);
  Texto(o, "usuario_telefone", r.UsuarioTelefone);
  o.String("status", r.Status);
  Instante(o, "pedido_criado_em", r.PedidoCriadoEm);
  Instante(o, "respondido_em", r.RespondidoEm);
  Instante(o, "atualizado_em", r.AtualizadoEm);
  // The test is for presence, not for the value: a score of 0 is written as 0, and only a missing
  // one as null.
  if (r.Nota) {
    o.Int("nota", *r.Nota);
  } else {
    o.Raw("nota", "null");
  }
  Texto(o, "justificativa", r.Justificativa);
  o.Bool("valida", r.Valida).String("origem", r.Origem);
  Texto(o, "user_agent", r.UserAgent);
  Texto(o, "ip_real", r.IpReal);
  return o.Text();
}

}  // namespace

std::expected<std::string, pg::Error> ExportarJSON(const ctx::Context& c,
                                                   const db::DadosPessoaisStore& store,
                                                   const db::AuditoriaStore& auditoria,
                                                   const contratos::Titular& titular,
                                                   std::string_view quem, contratos::Ato ato) {
  ato.Alvo = AlvoTitular(titular);
  // The act is registered before the read, and a failure here ends the export, so no data is
  // handed out without a trace in the trail.
  auto id = auditoria.Registrar(c, ato);
  if (!id) return std::unexpected(id.error());
  auto registros = store.ExportarTitular(c, titular);
  // Marked on a context of its own: the request's may be why the read failed.
  const ctx::Context marca = ctx::Context().WithTimeout(std::chrono::seconds(5));
  // A failed mark matters only when the read succeeded: then the export is withheld and the mark's
  // error returned. When both fail, the condition is false and the read's own error is returned
  // below.
  if (auto ok = auditoria.Concluir(marca, *id, registros.has_value()); !ok && registros) {
    return std::unexpected(ok.error());
  }
  if (!registros) return std::unexpected(registros.error());
  json::Object t;
  Texto(t, "inquilino_codigo", titular.InquilinoCodigo);
  Texto(t, "usuario_codigo", titular.UsuarioCodigo);
  Texto(t, "usuario_email", titular.UsuarioEmail);
  json::Array lista;
  for (const auto& r : *registros) lista.Raw(RegistroJSON(r));
  json::Object o;
  o.Raw("titular", t.Text())
      .String("gerado_em", contratos::InstanteRFC3339(std::chrono::system_clock::now()))
      .Raw("registros", lista.Text());
  slog::Default()->Info("dados_pessoais_exportados",
                        {slog::String("quem", quem), slog::String("criterio", Criterio(titular)),
                         slog::Int("registros", static_cast<std::int64_t>(registros->size()))});
  return o.Text();
}

std::expected<db::DadosPessoaisStore::Anonimizacao, pg::Error> Anonimizar(
    const ctx::Context& c, const db::DadosPessoaisStore& store, const contratos::Titular& titular,
    bool justificativa, std::string_view quem, contratos::Ato ato) {
  ato.Alvo = AlvoTitular(titular);
  // The trail thus shows whether the comments were included, for example "criterio=email
  // justificativa=1".
  if (justificativa) ato.Alvo += " justificativa=1";
  // The act goes in with the change, so there is no separate Registrar and Concluir here as there
  // is for an export.
  auto feito = store.AnonimizarTitular(c, titular, justificativa, ato);
  if (!feito) return std::unexpected(feito.error());
  slog::Default()->Info(
      "dados_pessoais_anonimizados",
      {slog::String("quem", quem), slog::String("criterio", Criterio(titular)),
       slog::Bool("justificativa", justificativa), slog::Int("registros", feito->registros),
       slog::Int("produtos", feito->produtos), slog::Int("eventos", feito->eventos)});
  return *feito;
}

std::string AnonimizacaoJSON(const db::DadosPessoaisStore::Anonimizacao& a) {
  return json::Object()
      .Int("registros", a.registros)
      .Int("produtos", a.produtos)
      .Int("eventos", a.eventos)
      .Int("notas", a.notas)
      .Text();
}

}  // namespace uzonps
