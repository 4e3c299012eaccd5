#pragma once
// The follow-ups' store: an answer as its detail page shows it, its follow-up, and the one
// write that changes a follow-up together with the webhook event "resposta.acompanhamento"
// it causes (its tables: acompanhamento_sql.hpp; the outbox: webhook_outbox.hpp). Over
// AnaliseStore, so the detail page's tenant trend is the analysis' own. Calls, pins and
// threads: store_base.hpp.
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "internal/contratos/acompanhamento.hpp"
#include "internal/contratos/painel.hpp"
#include "internal/db/analise_store.hpp"
#include "internal/db/produto.hpp"
#include "internal/db/webhook_outbox.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"

namespace db {

// What a write did.
enum class EscritaAcompanhamento {
  kFeita,
  // A change of state or owner made from another version than the current one: nothing was
  // written, the note neither.
  kConflito,
  // No valid answer with that id (an id that is not a UUID included): nothing was written.
  kRespostaDesconhecida,
};

class AcompanhamentoStore : public AnaliseStore {
 public:
  // `destinos`: the webhook destinations whose events WriteAcompanhamento writes.
  explicit AcompanhamentoStore(std::shared_ptr<pg::Pool> pool,
                               std::vector<FiltroDestino> destinos = {})
      : AnaliseStore(std::move(pool)),
        destinos_(std::make_shared<const std::vector<FiltroDestino>>(std::move(destinos))) {}

  // The valid answer `id` with its person, or nullopt.
  std::expected<std::optional<contratos::RespostaPainel>, pg::Error> GetResposta(
      const ctx::Context& c, const ProdutoTable& tabela, std::string_view id) const;
  // The answer's follow-up, notes oldest first; the "nova" one with version 0 when nobody
  // has followed it up.
  std::expected<contratos::Acompanhamento, pg::Error> GetAcompanhamento(const ctx::Context& c,
                                                                        const ProdutoTable& tabela,
                                                                        std::string_view id) const;
  // One statement: locks the answer's row against an anonymisation (FOR SHARE), then the
  // follow-up's row, applies the change when its version is current (a note alone needs
  // none), appends the note, and writes the event with one delivery per destination whose
  // filter the answer passes. Writers of one follow-up take turns on its row, so none of
  // their notes is lost.
  std::expected<EscritaAcompanhamento, pg::Error> WriteAcompanhamento(
      const ctx::Context& c, const ProdutoTable& tabela, std::string_view id,
      const contratos::MudancaAcompanhamento& m) const;

 private:
  std::shared_ptr<const std::vector<FiltroDestino>> destinos_;
};

}  // namespace db
