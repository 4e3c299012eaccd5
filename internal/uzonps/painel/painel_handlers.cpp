/*
 * Builds the panel's access object and its router, and serves the main page and the address echo.
 * NewPainelHandlers runs once and fixes the stores, keys and settings; Router then copies them
 * into the handlers it registers, so those do not depend on the PainelHandlers object. Login,
 * logout and single sign-on are registered on the open router, and the pages on one that runs the
 * guard first. handlerPainel reads its filters from the query, asks the store step by step and
 * renders whatever it has gathered when a step fails.
 */
#include "internal/uzonps/painel/painel_handlers.hpp"

#include "internal/contratos/acompanhamento.hpp"
#include "internal/contratos/idioma.hpp"
#include "internal/uzonps/handlerkit/answers.hpp"
#include "internal/uzonps/handlerkit/ator.hpp"
#include "internal/uzonps/handlerkit/query_params.hpp"
#include "internal/uzonps/layers/middleware.hpp"
#include "internal/uzonps/painel/analise_handlers.hpp"
#include "internal/uzonps/painel/comentarios_handlers.hpp"
#include "internal/uzonps/painel/contas_handlers.hpp"
#include "internal/uzonps/painel/inquilinos_handlers.hpp"
#include "internal/uzonps/painel/origem.hpp"
#include "internal/uzonps/painel/paginas_painel.hpp"
#include "internal/uzonps/painel/painel_page.hpp"
#include "lib/http/url.hpp"
#include "lib/json/write.hpp"

namespace uzonps {

PainelHandlers NewPainelHandlers(StoresPainel stores, std::string senha, std::string segredo,
                                 OpcoesPainel opcoes, std::optional<ConfigOIDC> sso) {
  MustLoadPainelTemplates();
  std::string token = gerarTokenPainel();
  // Refers to one of two strings that live until the function returns. With the process token as
  // key, a restart makes a new key, so earlier sessions and device cookies stop being accepted.
  const std::string& chave = segredo.empty() ? token : segredo;
  AuthPainel auth{.Senha = senha, .Token = token};
  auth.auditoria = std::make_shared<const db::AuditoriaStore>(stores.auditoria);
  // With an empty password these pointers stay null and the logins answer 401 or 404. Single
  // sign-on is set up only here, after the accounts it relies on.
  if (auth.habilitado()) {
    auth.sessoes = std::make_shared<const SessoesPainel>(stores.painel, chave, senha);
    auth.dispositivos = std::make_shared<const DispositivosPainel>(chave, senha);
    auth.contas = std::make_shared<const ContasPainel>(stores.painel);
    if (sso) auth.sso = std::make_shared<ProvedorOIDC>(*std::move(sso));
  }
  // The stores are moved only now, after the objects above have taken what they need from them.
  return PainelHandlers(std::move(auth), std::move(stores), opcoes);
}

// Each call builds a new router, but the limiters are shared pointers, so routers made from one
// object count against the same quotas.
http::Router PainelHandlers::Router(const std::function<void(http::Router&)>& guardadas) const {
  http::Router r;
  // The headers come first, so that a post refused by the origin check carries them too.
  r.Use(CabecalhosPainelMiddleware);
  r.Use(OrigemPropriaMiddleware);
  AuthPainel a = auth_;
  const StoresPainel s = stores_;
  const OpcoesPainel o = opcoes_;
  r.Get("/login", [a](http::ResponseWriter& w, http::Request& req) { a.handlerLoginGet(w, req); });
  // The limiter wraps the handler and asks DispositivoDe for the browser's device before the form
  // is read. The provider's return uses the same two limiters, so attempts by either way add up.
  r.Post("/login",
         LimiteLoginMiddleware(limitador_, limitadorDispositivos_, [a](const http::Request& req) {
           return a.DispositivoDe(req);
         })([a](http::ResponseWriter& w, http::Request& req) { a.handlerLoginPost(w, req); }));
  r.Post("/sair", [a](http::ResponseWriter& w, http::Request& req) { a.handlerSair(w, req); });
  // Each return costs a call to the provider: the login limiter bounds them per address.
  r.Get("/sso", [a](http::ResponseWriter& w, http::Request& req) { a.handlerSSO(w, req); });
  r.Get("/sso/retorno",
        LimiteLoginMiddleware(limitador_, limitadorDispositivos_, [a](const http::Request& req) {
          return a.DispositivoDe(req);
        })([a](http::ResponseWriter& w, http::Request& req) { a.handlerSSORetorno(w, req); }));
  // Only routes registered through this router pass the guard; one added to `r` would be open to
  // everyone. Each also needs its row in the table of roles, or the guard answers 403.
  http::Router guardado =
      r.With({[a](http::Handler next) { return a.middleware(std::move(next)); }});
  guardado.Get("/", [a, s, o](http::ResponseWriter& w, http::Request& req) {
    handlerPainel(a, w, req, s.painel, o);
  });
  guardado.Get("/debug/ip", handlerDebugIP);
  guardado.Get("/analise", [s](http::ResponseWriter& w, http::Request& req) {
    HandlerAnalise(w, req, s.painel, s.analise);
  });
  guardado.Get("/comentarios", [s](http::ResponseWriter& w, http::Request& req) {
    HandlerComentarios(w, req, s.painel, s.comentarios);
  });
  guardado.Get("/temas", [s](http::ResponseWriter& w, http::Request& req) {
    HandlerTemas(w, req, s.painel, s.comentarios);
  });
  guardado.Get("/inquilinos", [s](http::ResponseWriter& w, http::Request& req) {
    HandlerInquilinos(w, req, s.painel, s.inquilinos);
  });
  guardado.Get("/inquilino", [s](http::ResponseWriter& w, http::Request& req) {
    HandlerInquilino(w, req, s.painel, s.inquilinos);
  });
  guardado.Get("/respostas.csv", [s](http::ResponseWriter& w, http::Request& req) {
    HandlerRespostasCSV(w, req, s.painel, s.analise, s.auditoria);
  });
  if (a.contas) RegisterContasPages(guardado, a.contas, a.auditoria);
  // Skipped when empty, since calling an empty std::function throws. Pages added here get the
  // guard and need their row in the table like the others.
  if (guardadas) guardadas(guardado);
  return r;
}

// Each step needs the one before it: products, the chosen product's table, the months, the late
// count, then the answers. A failure sets MsgErro and the page shows what was collected up to
// there.
void handlerPainel(const AuthPainel& auth, http::ResponseWriter& w, http::Request& r,
                   const db::PainelStore& store, const OpcoesPainel& opcoes) {
  const ctx::Context& c = r.context;
  http::Values query = http::QueryValues(r.raw_query);
  std::string produto(query.Get("produto"));
  std::int64_t pagina = 1;
  // A missing or empty "pagina" means page 1; any other text is left to PaginaDoParametro.
  if (auto p = query.Get("pagina"); !p.empty()) pagina = PaginaDoParametro(p);
  bool somenteBaixas = query.Get("baixas") == "1";
  // Any other value lists every language, as an unknown "baixas" lists every score.
  std::string idioma(query.Get("idioma"));
  if (!contratos::IdiomaSuportado(idioma)) idioma.clear();
  // Likewise an unknown state lists every state.
  std::string estado(query.Get("estado"));
  if (!contratos::EstadoValido(estado)) estado.clear();
  const bool atrasadas = query.Get("atrasadas") == "1";

  auto produtos = store.ListarProdutos(c);
  if (!produtos) {
    return renderPainelHTML(auth, w, contratos::PainelDados{.MsgErro = "erro ao listar produtos"});
  }
  // Without a product in the query the first one listed is shown: with "a" and "b" listed, "a".
  // This must happen before the list is moved into the page data below.
  if (produto.empty() && !produtos->empty()) produto = produtos->front();

  contratos::PainelDados d{.Produto = produto,
                           .Produtos = std::move(*produtos),
                           .Pagina = pagina,
                           .SomenteBaixas = somenteBaixas,
                           .Idioma = idioma,
                           .Estado = estado,
                           .SomenteAtrasadas = atrasadas,
                           .DiasSemAcompanhamento = opcoes.diasSemAcompanhamento};
  d.NomesProdutos = NomesDosProdutos(store, c, d.Produtos);
  // Still empty here means that there are no products yet, which is a plain page and not an error.
  if (produto.empty()) return renderPainelHTML(auth, w, d);

  // The name may come straight from the query, so it has to pass this conversion before any store
  // call uses it as a table.
  auto tabela = db::ProdutoTable::For(produto);
  if (!tabela) {
    d.MsgErro = "produto inválido";
    return renderPainelHTML(auth, w, d);
  }
  if (!store.EnsurePainelNPSTable(c, *tabela)) {
    d.MsgErro = "erro ao garantir tabela";
    return renderPainelHTML(auth, w, d);
  }
  auto meses = store.NPSMesAMes(c, *tabela, 12);
  if (!meses) {
    d.MsgErro = "erro ao calcular NPS";
    return renderPainelHTML(auth, w, d);
  }
  d.Meses = std::move(*meses);
  // Counted whether or not the "atrasadas" filter is on, because the page shows the number beside
  // its link. It uses the same number of days as the filter below, so both mean the same by late.
  auto atrasados = store.CountDetratoresAtrasados(c, *tabela, opcoes.diasSemAcompanhamento);
  if (!atrasados) {
    d.MsgErro = "erro ao contar detratores sem acompanhamento";
    return renderPainelHTML(auth, w, d);
  }
  d.Atrasadas = *atrasados;
  // Empty language and state become nullopt, which asks for no filter; an empty string would
  // instead ask for answers whose value is empty.
  auto respostas = store.ListarRespostas(
      c, *tabela,
      {.SomenteNotasBaixas = somenteBaixas,
       .Pagina = pagina,
       .PorPagina = 50,
       .Idioma = idioma.empty() ? std::nullopt : std::optional<std::string>(idioma),
       .Estado = estado.empty() ? std::nullopt : std::optional<std::string>(estado),
       .AtrasadasDias =
           atrasadas ? std::optional<std::int64_t>(opcoes.diasSemAcompanhamento) : std::nullopt});
  if (respostas) {
    d.Respostas = std::move(*respostas);
    // Depends on the role the guard put in the context. Masking is done here, before rendering, so
    // the full e-mail and telephone never reach the HTML for a role that may not see them. Absent
    // values stay absent.
    if (!VeDadosPessoais(c)) {
      for (contratos::RespostaPainel& resposta : d.Respostas) {
        if (resposta.UsuarioEmail) resposta.UsuarioEmail = MascaraPessoal(resposta.UsuarioEmail);
        if (resposta.UsuarioTelefone) {
          resposta.UsuarioTelefone = MascaraPessoal(resposta.UsuarioTelefone);
        }
      }
    }
  } else {
    // The months and the late count are already filled in, so they still appear above the error.
    d.MsgErro = "erro ao listar respostas";
  }
  renderPainelHTML(auth, w, d);
}

void renderPainelHTML(const AuthPainel&, http::ResponseWriter& w, const contratos::PainelDados& d) {
  WritePagina(w, "painel", BuildPainelHTML(d));
}

// Shows the address the server holds for the request beside the forwarding headers as they
// arrived, which helps to check what a proxy in front passes on. The headers are echoed as text,
// not interpreted.
void handlerDebugIP(http::ResponseWriter& w, http::Request& r) {
  const std::string body = json::Object()
                               .String("remote_addr", r.remote_addr)
                               .String("x_forwarded_for", r.headers.Get("X-Forwarded-For"))
                               .String("x_real_ip", r.headers.Get("X-Real-IP"))
                               .String("x_forwarded_proto", r.headers.Get("X-Forwarded-Proto"))
                               .String("x_forwarded_host", r.headers.Get("X-Forwarded-Host"))
                               .String("user_agent", r.headers.Get("User-Agent"))
                               .SortedText();
  WriteJSONLine(w, 200, body);
}

}  // namespace uzonps
