/*
 * Answers the survey widget and the survey form: whether a survey may open, the update of an
 * answer, and the form page. Each handler goes through its checks in order and returns at the
 * first that fails, so an error answer is never mixed with a good one. Database faults are logged
 * with their cause, while the caller gets only a short fixed text. The update and the form page
 * resolve the product to an existing table first and read the record through the same store.
 */
#include "internal/uzonps/handlers.hpp"

#include "internal/contratos/pedido.hpp"
#include "internal/contratos/registro.hpp"
#include "internal/db/schema.hpp"
#include "internal/uzonps/idiomas.hpp"
#include "internal/uzonps/metricas.hpp"
#include "internal/uzonps/tema.hpp"
#include "internal/uzonps/templates.hpp"
#include "internal/uzonps/validate.hpp"
#include "lib/http/url.hpp"
#include "lib/json/write.hpp"
#include "lib/slog/logger.hpp"

namespace uzonps {

namespace {

std::string erroJSON(std::string_view msg) { return json::Object().String("error", msg).Text(); }

// A refusal still goes out as status 200, with the reason in the body. Text other than the two
// reasons tested here is counted as Decisao::Erro, so a new reason needs its own branch to be
// counted apart.
Handlers::Resposta recusa(std::string_view motivo) {
  ContarDecisao(motivo == "resposta_recente"   ? Decisao::RespostaRecente
                : motivo == "pedido_em_aberto" ? Decisao::PedidoEmAberto
                                               : Decisao::Erro);
  return {200, contratos::ToJSON(contratos::PedidoResponse{.Motivo = std::string(motivo)})};
}

void logErro(std::string_view msg, const pg::Error& err) {
  slog::Default()->Error(msg, {slog::Err(err.Message())});
}

void texto(http::ResponseWriter& w, int status, std::string_view body) {
  w.WriteHeader(status);
  (void)w.Write(body);
}

// The body as far as it could be read. Only the first JSON value counts, so a value that
// ends before a read error (such as the body limit) still decodes; one cut off does not.
std::string lerCorpo(http::BodyReader& body) {
  std::string out;
  char buf[8192];
  for (;;) {
    auto n = body.Read(buf);
    // A failed read and the end of the body stop the loop alike; whether the text gathered so far
    // is enough is left to the decoder.
    if (!n || *n == 0) return out;
    out.append(buf, *n);
  }
}

// The form's language: the one its address asks for, else the one stored with the survey.
std::string idiomaDoForm(const http::Values& q, const contratos::Registro& reg) {
  // An unsupported language in the address gives the default one, not the stored one: with
  // "idioma=fr" a survey stored as "es" is shown in "pt-BR".
  if (q.Has("idioma")) return std::string(IdiomaMaisProximo(q.Get("idioma")));
  return std::string(IdiomaMaisProximo(reg.Idioma.value_or("")));
}

}  // namespace

void writeJSON(http::ResponseWriter& w, int status, std::string_view json) {
  // Headers must be set before WriteHeader, which sends them along with the status.
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(status);
  std::string body(json);
  body.push_back('\n');
  (void)w.Write(body);
}

Handlers NewHandlers(std::shared_ptr<pg::Pool> pool) {
  // mustLerCatalogos ends the process when a catalogue is bad, so no Handlers comes to exist
  // without its texts.
  return Handlers(NewStore(std::move(pool)),
                  NewTemplateRenderer(mustParseTemplates(), mustLerCatalogos()));
}

void Handlers::PostPedido(http::ResponseWriter& w, http::Request& r) const {
  auto in = contratos::DecodePedidoInput(lerCorpo(r.Body()));
  if (!in) return writeJSON(w, 400, erroJSON("json_invalido"));
  if (auto ok = ValidatePedidoInput(*in); !ok) {
    return writeJSON(w, 400, erroJSON(ok.error().Message()));
  }
  // Replaced before the decision, so CreatePedido receives a supported language: "es-AR" arrives
  // as "es" and "fr" as "pt-BR".
  in->Idioma = std::string(IdiomaMaisProximo(in->Idioma));
  // The decision comes back as a value, so the connection pinned inside decidirPedido is released
  // by the time writeJSON runs.
  const Resposta resposta = decidirPedido(*in, r);
  writeJSON(w, resposta.status, resposta.json);
}

Handlers::Resposta Handlers::decidirPedido(const contratos::PedidoInput& in,
                                           const http::Request& r) const {
  const ctx::Context& c = r.context;
  // The statements below run back to back; one connection for all of them is given back
  // before the answer is written.
  pg::Pin pin(*store.poolRef());
  // The three results are read in this order, each only after the one before it proved good. A
  // database error is therefore logged once, under the first step that failed.
  auto [table, respondeu, aberto] =
      store.ChecarPedido(c, in.ProdutoNome, in.InquilinoCodigo, in.UsuarioCodigo);
  if (!table) {
    if (table.error().Is(db::ErrProdutoInvalido)) return {400, erroJSON("produto_invalido")};
    // The product is fine, the database is not: a widget must not take a passing outage for
    // a permanent fault of its own.
    logErro("erro ao garantir tabela", table.error());
    return recusa("erro");
  }
  // Gives the product back by dropping the first four characters of the table name. It relies on a
  // prefix of exactly that length; substr throws on a shorter name.
  std::string produto = table->substr(4);
  if (!respondeu) {
    logErro("erro ao checar resposta recente", respondeu.error());
    return recusa("erro");
  }
  // Tested before the open request, so a user with both gets "resposta_recente".
  if (*respondeu) return recusa("resposta_recente");
  if (!aberto) {
    logErro("erro ao checar pedido em aberto", aberto.error());
    return recusa("erro");
  }
  if (*aberto) return recusa("pedido_em_aberto");

  auto id = store.CreatePedido(c, *table, in, r);
  if (!id) {
    logErro("erro ao criar pedido", id.error());
    return recusa("erro");
  }
  // Counted only once the record exists. Refusals are counted in recusa, so a request that reaches
  // this method adds one decision, save for an invalid product, which adds none.
  ContarDecisao(Decisao::PodeAbrir);
  return {
      200,
      json::Object().String("id", *id).Bool("pode_abrir", true).String("produto", produto).Text()};
}

// The product and its table are settled before the body is read, so a product without a table
// gives 404 even when the JSON is malformed.
void Handlers::PatchResposta(http::ResponseWriter& w, http::Request& r) const {
  const ctx::Context& c = r.context;
  std::string id(r.Param("id"));
  auto produto = db::NormalizeProduto(r.Param("produto"));
  if (!produto) return writeJSON(w, 400, erroJSON("produto_invalido"));
  std::string table = db::TableNameForProduto(*produto);
  auto existe = db::EnsureExistingNPSTable(c, *store.poolRef(), table);
  if (!existe) {
    logErro("erro ao garantir tabela", existe.error());
    return writeJSON(w, 500, erroJSON("db"));
  }
  // No record can exist without its table, and an anonymous request creates none.
  if (!*existe) return writeJSON(w, 404, erroJSON("nao_encontrado"));

  auto in = contratos::DecodePatchInput(lerCorpo(r.Body()));
  if (!in) return writeJSON(w, 400, erroJSON("json_invalido"));
  if (auto ok = ValidatePatchInput(*in); !ok) {
    return writeJSON(w, 400, erroJSON(ok.error().Message()));
  }
  // A body can be valid and still ask for nothing; stopping here spares the store an update
  // without content.
  if (!in->Nota && !in->Justificativa && !in->Finalizar) {
    return writeJSON(w, 400, erroJSON("nada_para_atualizar"));
  }

  if (auto ok = store.PatchRegistro(c, table, id, *in); !ok) {
    logErro("erro ao atualizar registro", ok.error());
    return writeJSON(w, 500, erroJSON("db"));
  }
  // Comes after the update, so a failed write does not count as a finished answer.
  if (in->Finalizar) ContarRespostaFinalizada();

  if (r.headers.Get("HX-Request") != "true") {
    return writeJSON(w, 200, json::Object().Bool("ok", true).Text());
  }
  // Reads the record again so that the form shows what is stored, including fields this request
  // did not send. From here on the caller expects HTML, so errors go out as plain text instead of
  // JSON.
  auto reg = store.GetRegistro(c, table, id);
  if (!reg) {
    logErro("erro ao buscar registro", reg.error());
    return texto(w, 500, "db");
  }
  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  const std::string idioma = idiomaDoForm(http::QueryValues(r.raw_query), *reg);
  tpl.Render(w, "form_inner.html", contratos::FormPageData{*produto, id, *reg, idioma});
}

void Handlers::GetForm(http::ResponseWriter& w, http::Request& r) const {
  const ctx::Context& c = r.context;
  std::string id(r.Param("id"));
  auto produto = db::NormalizeProduto(r.Param("produto"));
  if (!produto) return texto(w, 400, "produto invalido");
  std::string table = db::TableNameForProduto(*produto);
  auto existe = db::EnsureExistingNPSTable(c, *store.poolRef(), table);
  if (!existe) {
    logErro("erro ao garantir tabela", existe.error());
    return texto(w, 500, "db");
  }
  // No record can exist without its table, and an anonymous request creates none.
  if (!*existe) return texto(w, 404, "nao encontrado");
  auto reg = store.GetRegistro(c, table, id);
  if (!reg) {
    // A missing record is an ordinary outcome and is not logged; other errors are, and give 500.
    if (reg.error().Is(pg::ErrNoRows)) return texto(w, 404, "nao encontrado");
    logErro("erro ao buscar registro", reg.error());
    return texto(w, 500, "db");
  }
  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  const http::Values q = http::QueryValues(r.raw_query);
  // Only the full page is given the colour. When CorDoTema yields none, the template receives an
  // empty string.
  tpl.Render(w, "form_page.html",
             contratos::FormPageData{*produto, id, *reg, idiomaDoForm(q, *reg),
                                     CorDoTema(q.Get("cor")).value_or("")});
}

}  // namespace uzonps
