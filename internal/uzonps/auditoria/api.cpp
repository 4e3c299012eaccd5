/*
 * Serves the audit trail as JSON: the query string becomes a filter, the store lists one page with
 * it, and the acts go out newest first as the store gave them. A filter that fails to parse is
 * answered before the store is asked. The route keeps its own copy of the store, taken at
 * registration.
 */
#include "internal/uzonps/auditoria/api.hpp"

#include "internal/contratos/instante.hpp"
#include "internal/uzonps/auditoria/filtro.hpp"
#include "internal/uzonps/handlerkit/answers.hpp"
#include "lib/json/write.hpp"

namespace uzonps {

namespace {

std::string AtoJSON(const contratos::AtoRegistrado& a) {
  json::Object o;
  o.Int("id", a.ID)
      .String("em", contratos::InstanteRFC3339(a.Em))
      .String("quem", a.Quem)
      .String("origem", a.Origem)
      .String("endereco", a.Endereco)
      .String("acao", a.Acao)
      .String("alvo", a.Alvo);
  // Concluido has three states, and null keeps an act without a recorded outcome apart from one
  // marked false.
  if (a.Concluido) {
    o.Bool("concluido", *a.Concluido);
  } else {
    o.Raw("concluido", "null");
  }
  return o.Text();
}

void GetAuditoria(http::ResponseWriter& w, http::Request& r, const db::AuditoriaStore& store) {
  auto f = FiltroDaQuery(r.raw_query);
  if (!f) return WriteErrorJSON(w, 400, f.error().codigo, f.error().mensagem);
  auto pagina = store.Listar(r.context, *f);
  if (!pagina) {
    // LogError throws when the client hung up, so the 500 is written only for other failures.
    LogError("erro ao listar auditoria", pagina.error());
    return WriteErrorJSON(w, 500, "erro_banco", "erro ao consultar o banco");
  }
  json::Array atos;
  for (const auto& a : pagina->Atos) atos.Raw(AtoJSON(a));
  WriteJSON(w, 200,
            json::Object()
                .Raw("atos", atos.Text())
                .Int("pagina", f->Pagina)
                .Bool("mais", pagina->Mais)
                .Text());
}

}  // namespace

void RegisterAuditoriaAPI(http::Router& guardado, db::AuditoriaStore store) {
  guardado.Get("/auditoria",
               [store](http::ResponseWriter& w, http::Request& r) { GetAuditoria(w, r, store); });
}

}  // namespace uzonps
