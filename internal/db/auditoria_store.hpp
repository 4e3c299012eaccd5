#pragma once
// The audit trail's store: records the acts of the panel and of the API and reads them back
// for the audit page and route (the table and its append-only guard: auditoria.hpp). Calls,
// pins and threads: store_base.hpp.
#include <cstdint>
#include <expected>
#include <vector>

#include "internal/contratos/auditoria.hpp"
#include "internal/db/store_base.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"

namespace db {

class AuditoriaStore : public StoreBase {
 public:
  using StoreBase::StoreBase;

  // Makes the table if missing; at start-up, before serving.
  std::expected<void, pg::Error> EnsureAuditoria(const ctx::Context& c) const;

  // Records one act; gives its id, for Concluir.
  std::expected<std::int64_t, pg::Error> Registrar(const ctx::Context& c,
                                                   const contratos::Ato& ato) const;
  // Marks the act `id` completed or not, once; a second mark is refused by the table.
  std::expected<void, pg::Error> Concluir(const ctx::Context& c, std::int64_t id,
                                          bool concluido) const;

  struct Pagina {
    std::vector<contratos::AtoRegistrado> Atos;  // newest first
    bool Mais = false;                           // a later page has more
  };
  // The acts that pass `f`, one page of them. A date `f` holds must be valid (YYYY-MM-DD).
  std::expected<Pagina, pg::Error> Listar(const ctx::Context& c,
                                          const contratos::FiltroAuditoria& f) const;
};

}  // namespace db
