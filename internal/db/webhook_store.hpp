#pragma once
// The webhooks' store: the delivery operations over the outbox (webhook_outbox.hpp, its tables
// and records) that the background delivery, its metrics and the panel's webhook page use.
// Calls, pins and threads: store_base.hpp.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/contratos/auditoria.hpp"
#include "internal/db/produto.hpp"
#include "internal/db/store_base.hpp"
#include "internal/db/webhook_outbox.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"

namespace db {

class WebhookStore : public StoreBase {
 public:
  using StoreBase::StoreBase;

  // Claims up to `limite` due deliveries of `destino`, oldest due first, skipping those another
  // session is claiming, and leases them for `lease`: they are due again only after it.
  std::expected<std::vector<EntregaDevida>, pg::Error> ClaimEntregas(
      const ctx::Context& c, std::string_view destino, int limite,
      std::chrono::milliseconds lease) const;
  // Records the outcomes: a success delivers; a failure makes the delivery due after its
  // `espera`, or dead when its event was written `desistirApos` ago or longer. An outcome
  // whose attempt is no longer the delivery's latest (its lease ran out and it was claimed
  // again) is dropped. Gives the event ids that died.
  std::expected<std::vector<std::string>, pg::Error> RecordResultados(
      const ctx::Context& c, std::string_view destino,
      const std::vector<ResultadoEntrega>& resultados, std::chrono::seconds desistirApos) const;
  // Per destination with any: deliveries pending and dead, every instance's.
  std::expected<std::vector<ContagemDestino>, pg::Error> CountEntregas(const ctx::Context& c) const;
  std::expected<std::vector<EntregaListada>, pg::Error> ListEntregas(const ctx::Context& c,
                                                                     ListaEntregas lista,
                                                                     int limite) const;
  // Makes a dead delivery pending and due now; false when there is no dead delivery of that
  // event and destination (an id that is not a UUID included). With `ato`, records it in the
  // audit trail (auditoria.hpp) by the same statement, only when a delivery changed.
  std::expected<bool, pg::Error> RetryEntregaMorta(
      const ctx::Context& c, std::string_view eventoID, std::string_view destino,
      const std::optional<contratos::Ato>& ato = std::nullopt) const;
  // Deletes up to `limite` events written `idade` ago or earlier whose every delivery was
  // delivered, with their deliveries; gives how many went.
  std::expected<std::int64_t, pg::Error> DeleteEntregues(const ctx::Context& c,
                                                         std::chrono::seconds idade,
                                                         int limite) const;
};

}  // namespace db
