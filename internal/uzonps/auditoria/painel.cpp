/*
 * Draws the panel's audit page, with the filter read by the same parser as the API's. Success, a
 * bad filter and a database failure all end in Pagina, which turns the filter, the acts and an
 * error text into one template record, so the filter form is there in each case. Paging is by
 * links that carry the filters along.
 */
#include "internal/uzonps/auditoria/painel.hpp"

#include "internal/contratos/instante.hpp"
#include "internal/contratos/zona.hpp"
#include "internal/uzonps/auditoria/filtro.hpp"
#include "internal/uzonps/handlerkit/answers.hpp"
#include "internal/uzonps/handlerkit/pages.hpp"
#include "lib/http/url.hpp"

namespace uzonps {

namespace {

constexpr std::int64_t kPorPagina = 50;

// The page's address with the same filters and page `pagina`.
std::string Endereco(const contratos::FiltroAuditoria& f, std::int64_t pagina) {
  // Each filter adds its own trailing "&", which works because pagina always comes last: acao "x"
  // and page 2 give "/painel/auditoria?acao=x&pagina=2". Values are escaped, so an "&" inside one
  // does not start a new parameter.
  std::string url = "/painel/auditoria?";
  for (auto [nome, v] : {std::pair{"acao", &f.Acao}, std::pair{"quem", &f.Quem},
                         std::pair{"desde", &f.Desde}, std::pair{"ate", &f.Ate}}) {
    if (*v) url += std::string(nome) + "=" + http::QueryEscape(**v) + "&";
  }
  return url + "pagina=" + std::to_string(pagina);
}

void Pagina(http::ResponseWriter& w, int status, const contratos::FiltroAuditoria& f,
            const db::AuditoriaStore::Pagina& p, std::string erro) {
  tmpl::List acoes;
  for (std::string_view a : contratos::kAtos) {
    // Comparing an absent Acao with a name gives false, so without that filter no act is
    // preselected.
    acoes.push_back(tmpl::Record{{"Nome", std::string(a)}, {"Escolhida", f.Acao == a}});
  }
  tmpl::List atos;
  for (const auto& a : p.Atos) {
    atos.push_back(tmpl::Record{
        {"Em", contratos::InstanteRFC3339(a.Em)},
        {"Quem", a.Quem},
        {"Origem", a.Origem},
        {"Endereco", a.Endereco},
        {"Acao", a.Acao},
        {"Alvo", a.Alvo},
        {"Concluido", !a.Concluido   ? "-"
                      : *a.Concluido ? "sim"
                                     : "não"},
    });
  }
  // An empty Anterior or Proxima means there is no page that way. The next page depends on the
  // store's Mais, not on a total count.
  WritePagina(w, "painel_auditoria",
              RenderPagina("painel_auditoria",
                           tmpl::Record{
                               {"Titulo", "u-zo.nps • Auditoria"},
                               {"Tela", "auditoria"},
                               {"Erro", std::move(erro)},
                               {"Zona", contratos::NomeZona()},
                               {"Filtro", tmpl::Record{{"Quem", f.Quem.value_or("")},
                                                       {"Desde", f.Desde.value_or("")},
                                                       {"Ate", f.Ate.value_or("")}}},
                               {"Acoes", std::move(acoes)},
                               {"Atos", std::move(atos)},
                               {"Pagina", f.Pagina},
                               {"Anterior", f.Pagina > 1 ? Endereco(f, f.Pagina - 1) : ""},
                               {"Proxima", p.Mais ? Endereco(f, f.Pagina + 1) : ""},
                           }),
              status);
}

void GetAuditoria(http::ResponseWriter& w, http::Request& r, const db::AuditoriaStore& store) {
  auto f = FiltroDaQuery(r.raw_query);
  // No filter exists after a parse error, so the page is drawn with a default one and its fields
  // come back empty.
  if (!f) return Pagina(w, 400, {}, {}, f.error().mensagem);
  // This replaces any limite from the query, though the parser has still checked it: limite=0 is a
  // 400 here too.
  f->PorPagina = kPorPagina;
  auto p = store.Listar(r.context, *f);
  if (!p) {
    LogError("erro ao listar auditoria", p.error());
    return Pagina(w, 500, *f, {}, "erro ao consultar o banco");
  }
  Pagina(w, 200, *f, *p, "");
}

}  // namespace

void RegisterAuditoriaPages(http::Router& guardado, db::AuditoriaStore store) {
  guardado.Get("/auditoria",
               [store](http::ResponseWriter& w, http::Request& r) { GetAuditoria(w, r, store); });
}

}  // namespace uzonps
