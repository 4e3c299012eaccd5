/*
 * Answers the read-only results API: each resource handler turns a request into a store query and
 * writes the rows as JSON. Every path but the public document first passes the bearer-token
 * middleware, which leaves the client's name in the request's context. The per-product handlers
 * then share one opening step, AbrirProduto, which checks the common parameters and the table's
 * existence and has already written the error when it gives nothing. Handlers build the entire
 * body before writing it, so a query that fails halfway still gets a proper error status. Nothing
 * is kept between requests: paging state travels in the cursor that the client sends back.
 */
#include "internal/uzonps/resultados/handlers.hpp"

#include <charconv>
#include <optional>

#include "internal/contratos/acompanhamento.hpp"
#include "internal/contratos/grupo_nps.hpp"
#include "internal/contratos/instante.hpp"
#include "internal/db/resultados_store.hpp"
#include "internal/uzonps/handlerkit/answers.hpp"
#include "internal/uzonps/handlerkit/api_client.hpp"
#include "internal/uzonps/handlerkit/query_params.hpp"
#include "internal/uzonps/resultados/cursor.hpp"
#include "lib/files/read_file.hpp"
#include "lib/http/url.hpp"
#include "lib/json/decode.hpp"
#include "lib/json/write.hpp"

namespace uzonps {

namespace {

// The two maxima are also spelled out in the "limite_invalido" messages of Respostas and
// Inquilinos, so a change here needs the same change in those texts.
constexpr std::int64_t kLimitePadrao = 100;
constexpr std::int64_t kLimiteMaximo = 1000;
constexpr std::int64_t kInquilinosPadrao = 1000;
constexpr std::int64_t kInquilinosMaximo = 10000;

// The database's own error goes to the log only; the client gets the same fixed code and text
// whichever query failed. Returning void lets a handler report and leave in one statement, `return
// FalhaBanco(...)`.
void FalhaBanco(http::ResponseWriter& w, std::string_view msg, const pg::Error& e) {
  LogError(msg, e);
  WriteErrorJSON(w, 500, "erro_banco", "erro ao consultar o banco");
}

// This helper and the next two give finished JSON text, quotes included, or the bare word null.
// Their results therefore go into an object through Raw; passing them to String would quote them a
// second time and turn null into the text "null".
std::string Texto(const std::optional<std::string>& v) {
  return v ? json::Quote(*v) : std::string("null");
}

std::string Instante(const std::optional<std::chrono::system_clock::time_point>& v) {
  return v ? json::Quote(contratos::InstanteRFC3339(*v)) : std::string("null");
}

std::string Inteiro(const std::optional<std::int64_t>& v) {
  return v ? std::to_string(*v) : std::string("null");
}

// An empty group name becomes nullopt, so that RespostaJSON writes null for it rather than an
// empty string.
std::optional<std::string> Grupo(const std::optional<std::int64_t>& nota) {
  const std::string_view nome = contratos::NomeGrupoDaNota(nota);
  if (nome.empty()) return std::nullopt;
  return std::string(nome);
}

// With no scores counted there is no NPS, which must not be confused with an NPS of 0. A month
// with 5 requests and no answers thus shows "pedidos" 5, "total" 0 and "nps" null.
std::optional<std::int64_t> NPSDe(const contratos::ContagemNotas& n) {
  if (n.Total() == 0) return std::nullopt;
  return n.NPS();
}

// A decimal integer from `min` to `max` (digits only); absent or empty gives `padrao`.
std::optional<std::int64_t> Inteiro(std::string_view v, std::int64_t padrao, std::int64_t min,
                                    std::int64_t max) {
  // An empty value counts as absent, so "limite=" behaves like no limit at all and gives the
  // default.
  if (v.empty()) return padrao;
  std::int64_t n = 0;
  // std::from_chars would accept a leading minus sign, so the first character has to be a digit
  // before it is called.
  if (v.front() < '0' || v.front() > '9') return std::nullopt;
  auto [fim, erro] = std::from_chars(v.data(), v.data() + v.size(), n);
  // The end pointer must reach the end of the text, or "100x" would pass as 100. A number too
  // large for 64 bits comes back as an error code, and the range is tested last: with 1 to 1000,
  // "0100" gives 100 while "0" and "1001" give nullopt.
  if (erro != std::errc() || fim != v.data() + v.size() || n < min || n > max) return std::nullopt;
  return n;
}

// What every product resource starts with: the query, the product's table (which must
// exist: the API never creates one), the period and the tenant filter.
struct Produto {
  http::Values query;
  db::ProdutoTable tabela;
  std::int64_t meses = 12;
  std::optional<std::string> inquilino;
};

// On nullopt the response is already written, so the caller must return without writing anything
// more. The parameters are checked before the store is asked, so a malformed request gets its 400
// without a query, even when the product does not exist.
std::optional<Produto> AbrirProduto(http::ResponseWriter& w, http::Request& r,
                                    const db::ResultadosStore& store) {
  auto query = http::ParseQuery(r.raw_query);
  if (!query) {
    WriteErrorJSON(w, 400, "parametros_invalidos", "parametros invalidos na URL");
    return std::nullopt;
  }
  auto tabela = db::ProdutoTable::For(r.Param("produto"));
  if (!tabela) {
    WriteErrorJSON(w, 400, "produto_invalido", "produto invalido");
    return std::nullopt;
  }
  Produto p{.query = std::move(*query), .tabela = *tabela, .meses = 12, .inquilino = std::nullopt};
  auto meses = MesesDoParametro(p.query.Get("meses"));
  if (!meses) {
    WriteErrorJSON(w, 400, "meses_invalido", "meses: use um numero inteiro de 1 a 36");
    return std::nullopt;
  }
  p.meses = *meses;
  if (std::string_view i = p.query.Get("inquilino"); !i.empty()) {
    // PostgreSQL text cannot hold a NUL byte, so such a filter is refused as the client's mistake
    // instead of surfacing later as a database failure.
    if (i.find('\0') != std::string_view::npos) {
      WriteErrorJSON(w, 400, "inquilino_invalido", "inquilino invalido");
      return std::nullopt;
    }
    p.inquilino = std::string(i);
  }
  // Three outcomes are kept apart: the check itself failed (500), it worked and there is no such
  // table (404), or the table is there and the handler may query it.
  auto existe = store.EnsureExistingTable(r.context, p.tabela);
  if (!existe) {
    FalhaBanco(w, "erro ao garantir tabela", existe.error());
    return std::nullopt;
  }
  if (!*existe) {
    WriteErrorJSON(w, 404, "produto_nao_encontrado", "produto nao encontrado");
    return std::nullopt;
  }
  return p;
}

void Produtos(http::ResponseWriter& w, http::Request& r, const db::ResultadosStore& store) {
  db::StorePin pin(store);
  auto produtos = store.ListarProdutos(r.context);
  if (!produtos) return FalhaBanco(w, "erro ao listar produtos", produtos.error());
  json::Array itens;
  for (const std::string& p : *produtos) {
    auto tabela = db::ProdutoTable::For(p);
    // A listed name must survive the trip through ProdutoTable::For unchanged. AbrirProduto builds
    // its table from the URL the same way, so a name that came back different would lead clients
    // to another product than the one listed.
    if (!tabela || tabela->Produto() != p) continue;
    auto nome = store.ProdutoNomeEnviado(r.context, *tabela);
    // The inner query runs once per product, and one failure abandons the whole list, so clients
    // never take a partial list for a complete one.
    if (!nome) return FalhaBanco(w, "erro ao listar produtos", nome.error());
    // The outer value is the query's success and the inner one the name itself; a product without
    // a name is left out of the list.
    if (!*nome) continue;
    itens.Raw(json::Object().String("produto", p).String("produto_nome", **nome).Text());
  }
  WriteJSON(w, 200, json::Object().Raw("produtos", itens.Text()).Text());
}

void NPSMensal(http::ResponseWriter& w, http::Request& r, const db::ResultadosStore& store) {
  db::StorePin pin(store);
  auto p = AbrirProduto(w, r, store);
  if (!p) return;
  auto meses = store.MesesAnalise(r.context, p->tabela, p->meses, p->inquilino);
  if (!meses) return FalhaBanco(w, "erro ao calcular NPS", meses.error());
  json::Array itens;
  for (const auto& m : *meses) {
    const contratos::ContagemNotas& n = m.Notas;
    itens.Raw(json::Object()
                  .String("mes", m.Mes)
                  .Int("pedidos", m.Pedidos)
                  .Int("respondidos", m.Respondidos)
                  .Int("detratores", n.Detratores())
                  .Int("neutros", n.Neutros())
                  .Int("promotores", n.Promotores())
                  .Int("total", n.Total())
                  .Raw("nps", Inteiro(NPSDe(n)))
                  .Text());
  }
  WriteJSON(w, 200,
            json::Object()
                .String("produto", p->tabela.Produto())
                .Raw("inquilino", Texto(p->inquilino))
                .Raw("meses", itens.Text())
                .Text());
}

void Distribuicao(http::ResponseWriter& w, http::Request& r, const db::ResultadosStore& store) {
  db::StorePin pin(store);
  auto p = AbrirProduto(w, r, store);
  if (!p) return;
  auto resumo = store.ResumoAnalise(r.context, p->tabela, p->meses, p->inquilino);
  if (!resumo) return FalhaBanco(w, "erro ao calcular distribuicao", resumo.error());
  const contratos::ContagemNotas& n = resumo->Periodo;
  json::Array notas;
  // The score 0 gets a row only when the summary says the scale includes it; otherwise the list
  // starts at 1. The loop below writes its rows even when their count is zero, so clients can rely
  // on 1 to 10 being present.
  if (resumo->ZeroADez) notas.Raw(json::Object().Int("nota", 0).Int("respostas", n.Zero).Text());
  for (int k = 1; k <= 10; ++k) {
    notas.Raw(json::Object().Int("nota", k).Int("respostas", n.N[k]).Text());
  }
  WriteJSON(w, 200,
            json::Object()
                .String("produto", p->tabela.Produto())
                .Raw("inquilino", Texto(p->inquilino))
                .Int("meses", p->meses)
                .Raw("notas", notas.Text())
                .Int("sem_nota", n.N[0])
                .Int("detratores", n.Detratores())
                .Int("neutros", n.Neutros())
                .Int("promotores", n.Promotores())
                .Int("total", n.Total())
                .Raw("nps", Inteiro(NPSDe(n)))
                .Text());
}

void Inquilinos(http::ResponseWriter& w, http::Request& r, const db::ResultadosStore& store) {
  db::StorePin pin(store);
  auto p = AbrirProduto(w, r, store);
  if (!p) return;
  // This list has no cursor: a client that needs more than the default 1000 rows has to raise
  // "limite", up to 10000.
  auto limite = Inteiro(p->query.Get("limite"), kInquilinosPadrao, 1, kInquilinosMaximo);
  if (!limite) {
    return WriteErrorJSON(w, 400, "limite_invalido", "limite: use um numero inteiro de 1 a 10000");
  }
  auto lista = store.InquilinosEmRisco(r.context, p->tabela, p->meses, p->inquilino, *limite, 1);
  if (!lista) return FalhaBanco(w, "erro ao listar inquilinos", lista.error());
  json::Array itens;
  for (const auto& i : *lista) {
    itens.Raw(json::Object()
                  .String("inquilino_codigo", i.Codigo)
                  .String("inquilino_nome", i.Nome)
                  .Int("detratores", i.Detratores)
                  .Int("neutros", i.Neutros)
                  .Int("promotores", i.Promotores)
                  .Int("total", i.Respostas)
                  .Int("nps", i.NPS)
                  .Raw("ultima_resposta_em", Instante(i.Ultima))
                  .Text());
  }
  WriteJSON(w, 200,
            json::Object()
                .String("produto", p->tabela.Produto())
                .Int("meses", p->meses)
                .Raw("inquilinos", itens.Text())
                .Text());
}

// Fields that may be missing are written as null and not left out, so each answer has the same set
// of keys.
std::string RespostaJSON(const contratos::RespostaAPI& a) {
  return json::Object()
      .String("id", a.ID)
      .String("produto_nome", a.ProdutoNome)
      .String("inquilino_codigo", a.InquilinoCodigo)
      .String("inquilino_nome", a.InquilinoNome)
      .Raw("usuario_codigo", Texto(a.UsuarioCodigo))
      .String("usuario_nome", a.UsuarioNome)
      .Raw("usuario_email", Texto(a.UsuarioEmail))
      .Raw("usuario_telefone", Texto(a.UsuarioTelefone))
      .String("status", a.Status)
      .Raw("nota", Inteiro(a.Nota))
      .Raw("grupo", Texto(Grupo(a.Nota)))
      .Raw("justificativa", Texto(a.Justificativa))
      .String("pedido_criado_em", contratos::InstanteRFC3339(a.PedidoCriadoEm))
      .Raw("respondido_em", Instante(a.RespondidoEm))
      .String("estado_acompanhamento", a.EstadoAcompanhamento)
      .Text();
}

// Fills the filter from the query, asks the store for one page and derives the next cursor from
// the last row shown. The filter must be complete before the cursor is decoded, because the
// cursor's mark is computed from it.
void Respostas(http::ResponseWriter& w, http::Request& r, const db::ResultadosStore& store) {
  db::StorePin pin(store);
  auto p = AbrirProduto(w, r, store);
  if (!p) return;
  const http::Values& q = p->query;
  contratos::FiltroRespostasAPI f{.Inquilino = p->inquilino};
  const std::string_view finalizada = q.Get("finalizada");
  if (finalizada != "" && finalizada != "true" && finalizada != "false") {
    return WriteErrorJSON(w, 400, "finalizada_invalida", "finalizada: use true ou false");
  }
  // An absent or empty parameter selects the finalised answers; only an explicit "false" selects
  // the open requests.
  f.Finalizadas = finalizada != "false";
  const std::string_view grupo = q.Get("grupo");
  if (grupo == "detrator") {
    f.Grupo = contratos::GrupoResposta::Detratores;
  } else if (grupo == "neutro") {
    f.Grupo = contratos::GrupoResposta::Neutros;
  } else if (grupo == "promotor") {
    f.Grupo = contratos::GrupoResposta::Promotores;
  } else if (grupo == "sem_nota") {
    f.Grupo = contratos::GrupoResposta::SemNota;
  } else if (!grupo.empty()) {
    return WriteErrorJSON(w, 400, "grupo_invalido",
                          "grupo: use detrator, neutro, promotor ou sem_nota");
  }
  // Each pair joins a parameter's name to the filter field it fills, so both dates follow the same
  // rules and the error message names the faulty one.
  for (auto [nome, alvo] : {std::pair{"desde", &f.Desde}, std::pair{"ate", &f.Ate}}) {
    const std::string_view v = q.Get(nome);
    if (v.empty()) continue;
    if (!DataValida(v)) {
      return WriteErrorJSON(w, 400, "data_invalida",
                            std::string(nome) + ": use uma data AAAA-MM-DD");
    }
    *alvo = std::string(v);
  }
  if (const std::string_view e = q.Get("estado"); !e.empty()) {
    if (!contratos::EstadoValido(e)) {
      return WriteErrorJSON(w, 400, "estado_invalido", "estado: use nova, em_contato ou resolvida");
    }
    f.Estado = std::string(e);
  }
  // Dates written as AAAA-MM-DD sort as text in calendar order, so comparing the strings is
  // enough: "2024-02-01" is greater than "2024-01-31". Equal dates pass and ask for a single day.
  if (f.Desde && f.Ate && *f.Desde > *f.Ate) {
    return WriteErrorJSON(w, 400, "periodo_invalido", "desde posterior a ate");
  }
  auto limite = Inteiro(q.Get("limite"), kLimitePadrao, 1, kLimiteMaximo);
  if (!limite) {
    return WriteErrorJSON(w, 400, "limite_invalido", "limite: use um numero inteiro de 1 a 1000");
  }
  // Has, not an empty test, decides here: "cursor=" is decoded, fails and gives a 400 instead of
  // silently restarting at the first page. The limit is not part of the mark, so a client may
  // change the page size between pages.
  if (q.Has("cursor")) {
    f.Depois = DecodificarCursor(p->tabela.Produto(), f, q.Get("cursor"));
    if (!f.Depois) {
      return WriteErrorJSON(w, 400, "cursor_invalido",
                            "cursor invalido: use o proximo_cursor de uma pagina desta lista");
    }
  }
  // One row more than the page says whether another page follows.
  f.Limite = *limite + 1;
  auto linhas = store.ListarRespostasAPI(r.context, p->tabela, f);
  if (!linhas) return FalhaBanco(w, "erro ao listar respostas", linhas.error());
  std::string proximo = "null";
  // With a limit of 100 the store is asked for 101 rows. If 101 come, the extra one is dropped and
  // the cursor points at the 100th, so the dropped row opens the next page; if 100 or fewer come,
  // "proximo_cursor" stays null. The limit is at least 1, so back() has a row to read.
  if (static_cast<std::int64_t>(linhas->size()) > *limite) {
    linhas->resize(static_cast<std::size_t>(*limite));
    const contratos::RespostaAPI& u = linhas->back();
    // The instant must come from the column that orders the list: the answer's time for finalised
    // answers, the request's creation for open ones. A finalised answer may lack its instant,
    // which the cursor can carry; an open request always has one.
    contratos::PosicaoAPI pos{
        .Instante = f.Finalizadas ? u.RespondidoEm : std::optional(u.PedidoCriadoEm), .ID = u.ID};
    proximo = json::Quote(CodificarCursor(p->tabela.Produto(), f, pos));
  }
  json::Array itens;
  for (const auto& a : *linhas) itens.Raw(RespostaJSON(a));
  WriteJSON(w, 200,
            json::Object()
                .String("produto", p->tabela.Produto())
                .Raw("respostas", itens.Text())
                .Raw("proximo_cursor", proximo)
                .Text());
}

// Relative to this router, and used both for the exemption from the token and for the route
// itself, so the two cannot drift apart.
constexpr std::string_view kDocumento = "/openapi.json";

// Before routing, so that without a valid token every path answers the same 401 and no route
// shows whether it exists (not even by a 404 or a 405); only the document is public.
http::Middleware AutorizacaoMiddleware(std::shared_ptr<const TokensAPI> tokens) {
  return [tokens](http::Handler next) -> http::Handler {
    return [tokens, next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
      // When route_path is set it alone decides; otherwise path and raw_path must both equal the
      // constant, so another spelling of the document's path needs a token.
      const bool documento = r.route_path.empty() ? r.path == kDocumento && r.raw_path == kDocumento
                                                  : r.route_path == kDocumento;
      if (documento) return next(w, r);
      auto recusar = [&](std::string_view codigo, std::string_view mensagem,
                         std::string_view desafio) {
        // The challenge header has to be set before WriteErrorJSON, which sends the status and the
        // body.
        w.Header().Set("WWW-Authenticate", desafio);
        WriteErrorJSON(w, 401, codigo, mensagem);
      };
      constexpr std::string_view kDesafio = R"(Bearer realm="u-zo.nps")";
      if (tokens->Vazio()) {
        return recusar("api_desabilitada", "nenhum token configurado (API_TOKENS)", kDesafio);
      }
      const std::string_view h = r.headers.Get("Authorization");
      const std::size_t espaco = h.find(' ');
      // The scheme is compared without regard to case and extra spaces before the token are
      // skipped, so "bearer   abc" yields the token "abc". A header with no space, or with another
      // scheme, counts as a missing token and not as an invalid one.
      if (h.empty() || espaco == std::string_view::npos ||
          !json::EqualFold(h.substr(0, espaco), "Bearer")) {
        return recusar("token_ausente", "envie Authorization: Bearer <token>", kDesafio);
      }
      std::string_view token = h.substr(espaco + 1);
      while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
      auto nome = tokens->Autenticar(token);
      if (!nome) {
        return recusar("token_invalido", "token invalido ou revogado",
                       R"(Bearer realm="u-zo.nps", error="invalid_token")");
      }
      // Must happen before `next`, since the handlers behind the guard read the client's name from
      // this context.
      r.context = r.context.WithValue(kClienteAPI, *nome);
      next(w, r);
    };
  };
}

}  // namespace

// The handlers registered here capture copies of the path and the store, and the middleware shares
// ownership of the tokens, so the router may outlive this ApiHandlers.
http::Router ApiHandlers::Router(const std::function<void(http::Router&)>& guardadas) const {
  http::Router r;
  r.Use(AutorizacaoMiddleware(tokens_));
  const std::string documento = documento_;
  r.Get(kDocumento, [documento](http::ResponseWriter& w, http::Request&) {
    // Read again for each request, so a replaced document is served without a restart, and a
    // missing one costs only this route a 500.
    auto texto = files::ReadFile(documento);
    if (!texto) {
      LogError("erro ao ler documento da API", texto.error());
      return WriteErrorJSON(w, 500, "erro_interno", "documento indisponivel");
    }
    w.Header().Set("Content-Type", "application/json; charset=utf-8");
    w.WriteHeader(200);
    (void)w.Write(*texto);
  });
  const db::ResultadosStore s = store_;
  auto rota = [&](std::string_view metodo, std::string_view padrao,
                  void (*h)(http::ResponseWriter&, http::Request&, const db::ResultadosStore&)) {
    // The store and the function pointer are captured by value because this inner handler runs
    // long after `rota` and the locals it refers to are gone.
    r.Handle(metodo, padrao, [s, h](http::ResponseWriter& w, http::Request& req) { h(w, req, s); });
  };
  rota("GET", "/produtos", Produtos);
  rota("GET", "/produtos/{produto}/nps-mensal", NPSMensal);
  rota("GET", "/produtos/{produto}/distribuicao", Distribuicao);
  rota("GET", "/produtos/{produto}/inquilinos", Inquilinos);
  rota("GET", "/produtos/{produto}/respostas", Respostas);
  // An empty function is the default and adds nothing. Routes added here go into the same router,
  // and so behind the same token check.
  if (guardadas) guardadas(r);
  // Gives unknown paths the API's JSON error shape; the middleware has run by then, so only a
  // token holder sees this 404.
  r.HandleAll("/*", [](http::ResponseWriter& w, http::Request&) {
    WriteErrorJSON(w, 404, "rota_nao_encontrada", "rota nao encontrada");
  });
  return r;
}

}  // namespace uzonps
