/*
 * Answers the follow-up of one survey answer as JSON, for reading and for writing. Both handlers
 * pass through AbrirResposta, which either yields the product's table or has already sent the
 * error, and both end in WriteAcompanhamento, which reads the follow-up from the store. A write
 * goes in a fixed order: decode and check the body, find the answer, record the act, write,
 * conclude the act, answer.
 */
#include "internal/uzonps/acompanhamento/api.hpp"

#include "internal/uzonps/acompanhamento/regras.hpp"
#include "internal/uzonps/handlerkit/answers.hpp"
#include "internal/uzonps/handlerkit/api_client.hpp"
#include "internal/uzonps/handlerkit/auditoria.hpp"
#include "lib/http/body.hpp"
#include "lib/json/decode.hpp"

namespace uzonps {

namespace {

// The database's error goes to the log only; the client gets the same generic 500 whatever failed.
void FalhaBanco(http::ResponseWriter& w, std::string_view msg, const pg::Error& e) {
  LogError(msg, e);
  WriteErrorJSON(w, 500, "erro_banco", "erro ao consultar o banco");
}

// The product's table, which must exist, and the answer, which must be a valid one; or
// nullopt after answering.
std::optional<db::ProdutoTable> AbrirResposta(http::ResponseWriter& w, http::Request& r,
                                              const db::AcompanhamentoStore& store) {
  auto tabela = db::ProdutoTable::For(r.Param("produto"));
  if (!tabela) {
    WriteErrorJSON(w, 400, "produto_invalido", "produto invalido");
    return std::nullopt;
  }
  // The result has two levels: no value means the query failed (500), while a false value means
  // the product has no table (404). The read of the answer below is tested the same way.
  auto existe = store.EnsureExistingTable(r.context, *tabela);
  if (!existe) {
    FalhaBanco(w, "erro ao garantir tabela", existe.error());
    return std::nullopt;
  }
  if (!*existe) {
    WriteErrorJSON(w, 404, "produto_nao_encontrado", "produto nao encontrado");
    return std::nullopt;
  }
  // Read only to prove that the answer exists; its content is dropped and the caller goes on with
  // the table and the path's id.
  auto resposta = store.GetResposta(r.context, *tabela, r.Param("id"));
  if (!resposta) {
    FalhaBanco(w, "erro ao ler resposta", resposta.error());
    return std::nullopt;
  }
  if (!*resposta) {
    WriteErrorJSON(w, 404, "resposta_nao_encontrada", "resposta nao encontrada");
    return std::nullopt;
  }
  return *tabela;
}

// Reads the follow-up afresh instead of building it from the request, so after a POST it may
// already show a later write by someone else. If this read fails after a POST, the client gets a
// 500 although the write stands.
void WriteAcompanhamento(http::ResponseWriter& w, http::Request& r,
                         const db::AcompanhamentoStore& store, const db::ProdutoTable& tabela,
                         int status) {
  const std::string_view id = r.Param("id");
  auto a = store.GetAcompanhamento(r.context, tabela, id);
  if (!a) return FalhaBanco(w, "erro ao ler acompanhamento", a.error());
  WriteJSON(w, status, AcompanhamentoJSON(tabela.Produto(), id, *a));
}

void GetAcompanhamento(http::ResponseWriter& w, http::Request& r,
                       const db::AcompanhamentoStore& store) {
  auto tabela = AbrirResposta(w, r, store);
  if (!tabela) return;
  WriteAcompanhamento(w, r, store, *tabela, 200);
}

void PostAcompanhamento(http::ResponseWriter& w, http::Request& r,
                        const db::AcompanhamentoStore& store, const db::AuditoriaStore& auditoria) {
  auto corpo = http::ReadAll(r.Body());
  if (!corpo) return WriteErrorJSON(w, 400, "json_invalido", "corpo ilegivel ou maior que 64 KiB");
  std::optional<std::string> estado, responsavel, nota;
  std::optional<std::int64_t> versao;
  // A field left empty here counts as not asked for in MudancaValida.
  const json::Field campos[] = {
      {"estado", &estado}, {"responsavel", &responsavel}, {"versao", &versao}, {"nota", &nota}};
  if (!json::DecodeObject(*corpo, campos)) {
    return WriteErrorJSON(w, 400, "json_invalido", "corpo JSON invalido");
  }
  // Checked before the first store call, so a bad body gets its 400 even when the product does not
  // exist. For example, an "estado" without a "versao" stops here, while a "nota" alone needs no
  // version.
  auto m = MudancaValida(std::move(estado), std::move(responsavel), versao, std::move(nota),
                         AtorDe(r.context, r.context.Value(kClienteAPI)));
  if (!m) return WriteErrorJSON(w, 400, m.error().codigo, m.error().mensagem);
  auto tabela = AbrirResposta(w, r, store);
  if (!tabela) return;
  const std::string id(r.Param("id"));
  auto ato = RegistrarAto(auditoria, r, contratos::kAtoAcompanhamento,
                          AlvoDoAto(tabela->Produto(), id, *m));
  // Returning here keeps the rule that nothing is written without its audit record.
  if (!ato) return FalhaBanco(w, "erro ao registrar auditoria", ato.error());
  auto feito = store.WriteAcompanhamento(r.context, *tabela, id, *m);
  // Runs before the returns below so that failed writes are concluded too. Only kFeita counts as
  // success; a database error, a conflict and an unknown answer all conclude the act as not done.
  ConcluirAto(auditoria, *ato, feito && *feito == db::EscritaAcompanhamento::kFeita);
  if (!feito) return FalhaBanco(w, "erro ao gravar acompanhamento", feito.error());
  // The answer was found a moment ago, but the write decides for itself, so an unknown answer is
  // still handled here.
  switch (*feito) {
    case db::EscritaAcompanhamento::kRespostaDesconhecida:
      return WriteErrorJSON(w, 404, "resposta_nao_encontrada", "resposta nao encontrada");
    case db::EscritaAcompanhamento::kConflito:
      return WriteErrorJSON(w, 409, "versao_desatualizada",
                            "o acompanhamento mudou depois dessa versao; nada foi gravado");
    case db::EscritaAcompanhamento::kFeita:
      break;
  }
  WriteAcompanhamento(w, r, store, *tabela, 200);
}

}  // namespace

void RegisterAcompanhamentoAPI(http::Router& guardado, db::AcompanhamentoStore store,
                               db::AuditoriaStore auditoria) {
  constexpr std::string_view kRota = "/produtos/{produto}/respostas/{id}/acompanhamento";
  // The handlers keep their own copies of the stores, since the parameters are gone by the time a
  // request arrives.
  guardado.Get(kRota, [store](http::ResponseWriter& w, http::Request& r) {
    GetAcompanhamento(w, r, store);
  });
  guardado.Post(kRota, [store, auditoria](http::ResponseWriter& w, http::Request& r) {
    PostAcompanhamento(w, r, store, auditoria);
  });
}

}  // namespace uzonps
