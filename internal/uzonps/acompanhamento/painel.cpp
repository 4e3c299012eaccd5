/*
 * Renders the panel's page of one answer and handles its two forms. TabelaExistente guards each
 * request, and WriteResposta builds the page both for a plain visit and for a form that was
 * refused, with the reason as its message. HandlerEscrita serves both forms: it checks the change,
 * records the act, writes, concludes the act and then redirects, so a saved form is shown by a new
 * GET.
 */
#include "internal/uzonps/acompanhamento/painel.hpp"

#include <fmt/format.h>

#include "internal/contratos/grupo_nps.hpp"
#include "internal/contratos/instante.hpp"
#include "internal/uzonps/acompanhamento/regras.hpp"
#include "internal/uzonps/handlerkit/answers.hpp"
#include "internal/uzonps/handlerkit/auditoria.hpp"
#include "internal/uzonps/handlerkit/pages.hpp"
#include "lib/http/form.hpp"
#include "lib/http/url.hpp"

namespace uzonps {

namespace {

// How many months of the tenant's NPS the page asks the store for.
constexpr std::int64_t kMesesTendencia = 12;

// An absent value and an empty one look the same on the page: a dash.
std::string OuTraco(const std::optional<std::string>& v) { return v && !v->empty() ? *v : "-"; }

// Includes the /painel prefix, which the routes registered below leave out: product "abc" and id
// "7" give /painel/respostas/abc/7.
std::string Caminho(const db::ProdutoTable& t, std::string_view id) {
  // A normalised product and an id the store found are both plain in a path.
  return fmt::format("/painel/respostas/{}/{}", t.Produto(), id);
}

// The values for a page without an answer. Encontrada is false, and none of the answer's own
// fields are set.
tmpl::Value Pagina(const std::string& mensagem) {
  return tmpl::Record{{"Titulo", "u-zo.nps • Resposta"},
                      {"Tela", "resposta"},
                      {"MsgErro", mensagem},
                      {"Encontrada", false}};
}

void WriteSemResposta(http::ResponseWriter& w, int status, const std::string& mensagem) {
  WritePagina(w, "painel_resposta", RenderPagina("painel_resposta", Pagina(mensagem)), status);
}

// The product's table when it exists, or nullopt after answering.
std::optional<db::ProdutoTable> TabelaExistente(http::ResponseWriter& w, http::Request& r,
                                                const db::AcompanhamentoStore& store) {
  // An invalid product name is a 404 here, as for a page that does not exist, where the JSON API
  // gives a 400.
  auto tabela = db::ProdutoTable::For(r.Param("produto"));
  if (!tabela) {
    WriteSemResposta(w, 404, "produto inválido");
    return std::nullopt;
  }
  // No value is a failed query, logged and shown as a 500; a false value is a product without a
  // table, shown with the same text as a missing answer.
  auto existe = store.EnsureExistingTable(r.context, *tabela);
  if (!existe) {
    LogError("erro ao verificar tabela", existe.error());
    WriteSemResposta(w, 500, "erro ao consultar o banco");
    return std::nullopt;
  }
  if (!*existe) {
    WriteSemResposta(w, 404, "resposta não encontrada");
    return std::nullopt;
  }
  return *tabela;
}

// The page of the answer with `mensagem` as its badge, with `status`.
void WriteResposta(http::ResponseWriter& w, http::Request& r, const db::AcompanhamentoStore& store,
                   const db::ProdutoTable& tabela, int status, const std::string& mensagem) {
  const ctx::Context& c = r.context;
  const std::string id(r.Param("id"));
  // Everything is read again on each call, so a page shown after a refused form carries what is
  // stored now, not what was typed.
  auto resposta = store.GetResposta(c, tabela, id);
  if (!resposta) {
    LogError("erro ao ler resposta", resposta.error());
    return WriteSemResposta(w, 500, "erro ao consultar o banco");
  }
  if (!*resposta) return WriteSemResposta(w, 404, "resposta não encontrada");
  const contratos::RespostaPainel& a = **resposta;
  auto acomp = store.GetAcompanhamento(c, tabela, id);
  if (!acomp) {
    LogError("erro ao ler acompanhamento", acomp.error());
    return WriteSemResposta(w, 500, "erro ao consultar o banco");
  }
  // Narrowed to the tenant of this answer, so the trend is that tenant's and not the whole
  // product's.
  auto meses = store.MesesAnalise(c, tabela, kMesesTendencia, a.InquilinoCodigo);
  if (!meses) {
    LogError("erro ao calcular NPS do inquilino", meses.error());
    return WriteSemResposta(w, 500, "erro ao consultar o banco");
  }
  tmpl::List tendencia;
  // A month without scores shows a dash, since an NPS over zero answers would mean nothing; a real
  // NPS of 0 still shows as 0.
  for (const auto& m : *meses) {
    const auto& n = m.Notas;
    tendencia.push_back(
        tmpl::Record{{"Mes", contratos::MesPainel(m.Mes)},
                     {"Total", n.Total()},
                     {"NPS", n.Total() == 0 ? std::string("-") : std::to_string(n.NPS())}});
  }
  tmpl::List notas;
  for (const auto& n : acomp->Notas) {
    notas.push_back(tmpl::Record{
        {"QuemAnotou", n.Autor}, {"Texto", n.Texto}, {"Data", contratos::DataPainel(n.CriadoEm)}});
  }
  tmpl::List estados;
  // Offers each known state and marks the stored one, so after a refused change the selection is
  // back on the current state.
  for (std::string_view e : contratos::kEstadosAcompanhamento) {
    estados.push_back(tmpl::Record{{"Valor", std::string(e)}, {"Selecionado", e == acomp->Estado}});
  }
  // The group name is empty when it has none to give for the score, and the page then says "sem
  // nota".
  const std::string_view grupo = contratos::NomeGrupoDaNota(a.Nota);
  const std::string caminho = Caminho(tabela, a.ID);
  // The date shown is when the person answered, or when the request was created if that is absent.
  // Versao is the version this page was built from; the state form has to send it back as "versao"
  // for a stale change to be noticed.
  tmpl::Record v{{"Titulo", "u-zo.nps • Resposta"},
                 {"Tela", "resposta"},
                 {"MsgErro", mensagem},
                 {"Encontrada", true},
                 {"Produto", tabela.Produto()},
                 {"LinkLista", "/painel?produto=" + http::QueryEscape(tabela.Produto())},
                 {"AcaoNota", caminho + "/nota"},
                 {"AcaoEstado", caminho + "/estado"},
                 {"Data", contratos::DataPainel(a.RespondidoEm.value_or(a.PedidoCriadoEm))},
                 {"Nota", a.Nota ? std::to_string(*a.Nota) : std::string("-")},
                 {"Grupo", grupo.empty() ? std::string("sem nota") : std::string(grupo)},
                 {"Comentario", a.Justificativa.value_or("")},
                 {"Idioma", a.Idioma},
                 {"UsuarioNome", a.UsuarioNome},
                 {"UsuarioCodigo", OuTraco(a.UsuarioCodigo)},
                 {"InquilinoNome", a.InquilinoNome},
                 {"InquilinoCodigo", a.InquilinoCodigo},
                 {"Email", OuTraco(a.UsuarioEmail)},
                 {"Telefone", OuTraco(a.UsuarioTelefone)},
                 {"Tendencia", std::move(tendencia)},
                 {"Estado", acomp->Estado},
                 {"Estados", std::move(estados)},
                 {"Responsavel", acomp->Responsavel.value_or("")},
                 {"Versao", acomp->Versao},
                 {"AtualizadoPor", acomp->AtualizadoPor.value_or("")},
                 {"AtualizadoEm", acomp->AtualizadoEm ? contratos::DataPainel(*acomp->AtualizadoEm)
                                                      : std::string()},
                 {"Notas", std::move(notas)},
                 {"MaxResponsavel", static_cast<std::int64_t>(contratos::kMaxResponsavel)},
                 {"MaxNota", static_cast<std::int64_t>(contratos::kMaxNotaAcompanhamento)}};
  WritePagina(w, "painel_resposta", RenderPagina("painel_resposta", std::move(v)), status);
}

void HandlerResposta(http::ResponseWriter& w, http::Request& r,
                     const db::AcompanhamentoStore& store) {
  auto tabela = TabelaExistente(w, r, store);
  if (!tabela) return;
  WriteResposta(w, r, store, *tabela, 200, "");
}

// Keeps an absent field apart from an empty one, which matters for the owner: an empty
// "responsavel" clears it, an absent one leaves it alone.
std::optional<std::string> Campo(const http::Values& f, std::string_view nome) {
  if (!f.Has(nome)) return std::nullopt;
  return std::string(f.Get(nome));
}

// Both forms: reads the form, checks it, writes it, and redirects to the page or shows it
// again with the reason.
void HandlerEscrita(http::ResponseWriter& w, http::Request& r, const db::AcompanhamentoStore& store,
                    const db::AuditoriaStore& auditoria, bool nota) {
  // Comes before the form is read because every refusal below shows the answer's page again, which
  // needs the table.
  auto tabela = TabelaExistente(w, r, store);
  if (!tabela) return;
  auto form = http::ParseBodyForm(r);
  if (!form) return WriteResposta(w, r, store, *tabela, 400, "formulário inválido");
  std::optional<std::int64_t> versao;
  std::optional<std::string> estado, responsavel, texto;
  if (nota) {
    // A missing note becomes an empty one, so the refusal speaks of the note's length and not of
    // having nothing to save. No version is read, because adding a note does not depend on one.
    texto = Campo(*form, "nota").value_or("");
  } else {
    estado = Campo(*form, "estado");
    responsavel = Campo(*form, "responsavel");
    // Text that is not a version becomes nullopt, which MudancaValida refuses when a state or an
    // owner came with it.
    versao = VersaoDoTexto(form->Get("versao"));
  }
  // Without a second name to fall back on, the actor is the context's or else kAtorPadrao. The
  // form's values are moved away here; from now on only the checked change is used.
  auto m = MudancaValida(std::move(estado), std::move(responsavel), versao, std::move(texto),
                         AtorDe(r.context));
  if (!m) return WriteResposta(w, r, store, *tabela, 400, m.error().mensagem);
  const std::string id(r.Param("id"));
  auto ato = RegistrarAto(auditoria, r, contratos::kAtoAcompanhamento,
                          AlvoDoAto(tabela->Produto(), id, *m));
  // No record, no write: the page comes back with a 500 and the store is left untouched.
  if (!ato) {
    LogError("erro ao registrar auditoria", ato.error());
    return WriteResposta(w, r, store, *tabela, 500, "erro ao gravar no banco");
  }
  auto feito = store.WriteAcompanhamento(r.context, *tabela, id, *m);
  // Concluded before any return below, as done only for kFeita; a conflict or a failure is
  // concluded as not done.
  ConcluirAto(auditoria, *ato, feito && *feito == db::EscritaAcompanhamento::kFeita);
  if (!feito) {
    LogError("erro ao gravar acompanhamento", feito.error());
    return WriteResposta(w, r, store, *tabela, 500, "erro ao gravar no banco");
  }
  switch (*feito) {
    case db::EscritaAcompanhamento::kRespostaDesconhecida:
      // There is no answer left to show, so this takes the page without one.
      return WriteSemResposta(w, 404, "resposta não encontrada");
    case db::EscritaAcompanhamento::kConflito:
      // The page is built from a fresh read, so its form carries the new version. If the form sent
      // version 3 and the store now holds 4, the user sees 4 and can repeat the change from there.
      return WriteResposta(w, r, store, *tabela, 409,
                           "Outra pessoa mudou este acompanhamento enquanto você editava; nada "
                           "foi gravado. Veja o estado atual abaixo e tente de novo.");
    case db::EscritaAcompanhamento::kFeita:
      break;
  }
  // A 303 makes the browser fetch the page with GET, so reloading it does not send the form a
  // second time. The header is set first because it goes out with the status.
  w.Header().Set("Location", Caminho(*tabela, id));
  w.WriteHeader(303);
}

}  // namespace

// The two POST routes differ only in the last argument of HandlerEscrita: true reads a note, false
// reads a state, an owner and a version. The handlers hold copies of the stores, as they outlive
// this call.
void RegisterAcompanhamentoPages(http::Router& guardado, db::AcompanhamentoStore store,
                                 db::AuditoriaStore auditoria) {
  guardado.Get("/respostas/{produto}/{id}", [store](http::ResponseWriter& w, http::Request& r) {
    HandlerResposta(w, r, store);
  });
  guardado.Post("/respostas/{produto}/{id}/nota",
                [store, auditoria](http::ResponseWriter& w, http::Request& r) {
                  HandlerEscrita(w, r, store, auditoria, true);
                });
  guardado.Post("/respostas/{produto}/{id}/estado",
                [store, auditoria](http::ResponseWriter& w, http::Request& r) {
                  HandlerEscrita(w, r, store, auditoria, false);
                });
}

}  // namespace uzonps
