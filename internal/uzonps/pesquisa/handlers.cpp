#include "internal/uzonps/pesquisa/handlers.hpp"

#include "internal/contratos/idioma.hpp"
#include "internal/contratos/pedido.hpp"
#include "internal/contratos/registro.hpp"
#include "internal/uzonps/handlerkit/answers.hpp"
#include "internal/uzonps/layers/logging.hpp"
#include "internal/uzonps/pesquisa/metricas.hpp"
#include "internal/uzonps/pesquisa/tema.hpp"
#include "internal/uzonps/pesquisa/templates.hpp"
#include "internal/uzonps/pesquisa/validate.hpp"
#include "lib/http/ip.hpp"
#include "lib/http/url.hpp"
#include "lib/json/write.hpp"

namespace uzonps {

namespace {

std::string ErroJSON(std::string_view msg) { return json::Object().String("error", msg).Text(); }

Handlers::Resposta Recusa(std::string_view motivo) {
  ContarDecisao(motivo == "resposta_recente"   ? Decisao::RespostaRecente
                : motivo == "pedido_em_aberto" ? Decisao::PedidoEmAberto
                : motivo == "pausado"          ? Decisao::Pausado
                : motivo == "amostra"          ? Decisao::Amostra
                                               : Decisao::Erro);
  return {200, contratos::ToJSON(contratos::PedidoResponse{.Motivo = std::string(motivo)})};
}

Handlers::Resposta DaMemoria(Handlers::Resposta r, bool daMemoria) {
  r.daMemoria = daMemoria;
  return r;
}

// The body as far as it could be read. Only the first JSON value counts, so a value that
// ends before a read error (such as the body limit) still decodes; one cut off does not.
std::string LerCorpo(http::BodyReader& body) {
  std::string out;
  char buf[8192];
  for (;;) {
    auto n = body.Read(buf);
    if (!n || *n == 0) return out;
    out.append(buf, *n);
  }
}

// The form's language: the one its address asks for, else the one stored with the survey.
std::string IdiomaDoForm(const http::Values& q, const contratos::Registro& reg) {
  if (q.Has("idioma")) return std::string(contratos::IdiomaMaisProximo(q.Get("idioma")));
  return std::string(contratos::IdiomaMaisProximo(reg.Idioma.value_or("")));
}

// A form's record that could not be read: an id with no record is the client's mistake.
void ErroRegistro(http::ResponseWriter& w, const pg::Error& err) {
  if (err.Is(pg::ErrNoRows)) return WriteText(w, 404, "nao encontrado");
  LogError("erro ao buscar registro", err);
  WriteText(w, 500, "db");
}

}  // namespace

Handlers NewHandlers(db::PesquisaStore store) {
  return Handlers(std::move(store), NewTemplateRenderer(mustParseTemplates(), MustLerCatalogos()));
}

std::string ipReal(const http::Request& r) { return http::BareIP(r.remote_addr); }

void Handlers::PostPedido(http::ResponseWriter& w, http::Request& r) const {
  auto in = contratos::DecodePedidoInput(LerCorpo(r.Body()));
  if (!in) return WriteJSONLine(w, 400, ErroJSON("json_invalido"));
  if (auto ok = ValidatePedidoInput(*in); !ok) {
    return WriteJSONLine(w, 400, ErroJSON(ok.error().Message()));
  }
  in->Idioma = std::string(contratos::IdiomaMaisProximo(in->Idioma));
  const Resposta resposta = DecidirPedido(*in, r);
  if (resposta.daMemoria) MarcarRespostaDaMemoria();
  WriteJSONLine(w, resposta.status, resposta.json);
}

Handlers::Resposta Handlers::DecidirPedido(const contratos::PedidoInput& in,
                                           const http::Request& r) const {
  using R = db::PesquisaStore::DecisaoPedido::Resultado;
  using E = db::PesquisaStore::DecisaoPedido::Etapa;
  const auto d = store_.DecidePedido(
      r.context, in, db::Cliente{std::string(r.headers.Get("User-Agent")), ipReal(r)});
  switch (d.resultado) {
    case R::ProdutoInvalido:
      return {400, ErroJSON("produto_invalido")};
    case R::RespostaRecente:
      return DaMemoria(Recusa("resposta_recente"), d.daMemoria);
    case R::PedidoEmAberto:
      return DaMemoria(Recusa("pedido_em_aberto"), d.daMemoria);
    case R::Pausado:
      return DaMemoria(Recusa("pausado"), d.daMemoria);
    case R::Amostra:
      return DaMemoria(Recusa("amostra"), d.daMemoria);
    case R::Falha:
      // A client that hung up is no fault of the server's: nothing was recorded for it (the
      // decision commits whole or not at all), and nobody reads the answer.
      if (d.erro->Is(ctx::ErrCanceled)) {
        ContarDecisao(Decisao::Cancelado);
        ClienteDesistiu("decisao do pedido");
      }
      // The product is fine, the database is not: a widget must not take a passing outage
      // for a permanent fault of its own.
      LogError(d.etapa == E::Tabela            ? "erro ao garantir tabela"
               : d.etapa == E::Vez             ? "erro ao aguardar pedido simultaneo"
               : d.etapa == E::Configuracao    ? "erro ao ler configuracao do produto"
               : d.etapa == E::RespostaRecente ? "erro ao checar resposta recente"
               : d.etapa == E::PedidoEmAberto  ? "erro ao checar pedido em aberto"
                                               : "erro ao criar pedido",
               *d.erro);
      return Recusa("erro");
    case R::PodeAbrir:
      break;
  }
  ContarDecisao(Decisao::PodeAbrir);
  return {200, json::Object()
                   .String("id", d.id)
                   .Bool("pode_abrir", true)
                   .String("produto", d.produto)
                   .Text()};
}

void Handlers::PatchResposta(http::ResponseWriter& w, http::Request& r) const {
  const ctx::Context& c = r.context;
  std::string id(r.Param("id"));
  auto table = db::ProdutoTable::For(r.Param("produto"));
  if (!table) return WriteJSONLine(w, 400, ErroJSON("produto_invalido"));
  // Decoded before the probe, answered after it: a product without a table is 404 whatever
  // the body holds.
  auto in = contratos::DecodePatchInput(LerCorpo(r.Body()));
  auto existe = store_.EnsureExistingTable(c, *table);
  if (!existe) {
    LogError("erro ao garantir tabela", existe.error());
    return WriteJSONLine(w, 500, ErroJSON("db"));
  }
  // No record can exist without its table, and an anonymous request creates none.
  if (!*existe) return WriteJSONLine(w, 404, ErroJSON("nao_encontrado"));

  if (!in) return WriteJSONLine(w, 400, ErroJSON("json_invalido"));
  // The scale is read only when it decides something: a 0, or the form to render.
  const bool hx = r.headers.Get("HX-Request") == "true";
  std::string escala(contratos::kEscala1a10);
  if (in->Nota == 0 || hx) {
    auto e = store_.GetEscala(c, *table);
    if (!e) {
      LogError("erro ao ler escala do produto", e.error());
      return WriteJSONLine(w, 500, ErroJSON("db"));
    }
    escala = std::move(*e);
  }
  if (auto ok = ValidatePatchInput(*in, escala); !ok) {
    return WriteJSONLine(w, 400, ErroJSON(ok.error().Message()));
  }
  if (!in->Nota && !in->Justificativa && !in->Finalizar) {
    return WriteJSONLine(w, 400, ErroJSON("nada_para_atualizar"));
  }

  if (auto ok = store_.PatchRegistro(c, *table, id, *in); !ok) {
    LogError("erro ao atualizar registro", ok.error());
    return WriteJSONLine(w, 500, ErroJSON("db"));
  }
  if (in->Finalizar) ContarRespostaFinalizada();

  if (!hx) return WriteJSONLine(w, 200, json::Object().Bool("ok", true).Text());
  auto reg = store_.GetRegistro(c, *table, id);
  if (!reg) return ErroRegistro(w, reg.error());
  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  const std::string idioma = IdiomaDoForm(http::QueryValues(r.raw_query), *reg);
  tpl_.Render(w, "form_inner.html",
              contratos::FormPageData{.Produto = table->Produto(),
                                      .ID = id,
                                      .Reg = *reg,
                                      .Idioma = idioma,
                                      .NotaMinima = contratos::NotaMinimaDaEscala(escala)});
}

void Handlers::GetForm(http::ResponseWriter& w, http::Request& r) const {
  const ctx::Context& c = r.context;
  std::string id(r.Param("id"));
  auto table = db::ProdutoTable::For(r.Param("produto"));
  if (!table) return WriteText(w, 400, "produto invalido");
  auto existe = store_.EnsureExistingTable(c, *table);
  if (!existe) {
    LogError("erro ao garantir tabela", existe.error());
    return WriteText(w, 500, "db");
  }
  // No record can exist without its table, and an anonymous request creates none.
  if (!*existe) return WriteText(w, 404, "nao encontrado");
  auto reg = store_.GetRegistro(c, *table, id);
  if (!reg) return ErroRegistro(w, reg.error());
  auto escala = store_.GetEscala(c, *table);
  if (!escala) {
    LogError("erro ao ler escala do produto", escala.error());
    return WriteText(w, 500, "db");
  }
  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  const http::Values q = http::QueryValues(r.raw_query);
  tpl_.Render(w, "form_page.html",
              contratos::FormPageData{.Produto = table->Produto(),
                                      .ID = id,
                                      .Reg = *reg,
                                      .Idioma = IdiomaDoForm(q, *reg),
                                      .Cor = CorDoTema(q.Get("cor")).value_or(""),
                                      .NotaMinima = contratos::NotaMinimaDaEscala(*escala)});
}

}  // namespace uzonps
