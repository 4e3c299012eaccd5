#pragma once
// The store of personal-data requests: a person's records across every product table of the
// current schema (see dados_pessoais.hpp for what anonymising changes). Both operations
// complete any product table that lacks a column first, outside their transaction. Calls,
// pins and threads: store_base.hpp.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "internal/contratos/auditoria.hpp"
#include "internal/contratos/dados_pessoais.hpp"
#include "internal/db/store_base.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"

namespace db {

class DadosPessoaisStore : public StoreBase {
 public:
  using StoreBase::StoreBase;

  // Every record of the person, read in one snapshot, by product and then by creation time.
  std::expected<std::vector<contratos::RegistroPessoal>, pg::Error> ExportarTitular(
      const ctx::Context& c, const contratos::Titular& titular) const;
  struct Anonimizacao {
    std::int64_t registros = 0;  // rows changed (rows already anonymised are not counted)
    std::int64_t produtos = 0;   // tables with at least one of them
    std::int64_t eventos = 0;    // webhook events about any of the person's rows, whatever
                                 // their state, that still held a copy of their data
    std::int64_t notas = 0;      // follow-up notes on their rows that quoted their data
  };
  // Anonymises every record of the person, and the webhook events about them, in one
  // transaction: all of them or, on failure, none. Each row is locked before its events are
  // read, as the answer update does, so an event written by an answer finished at the same
  // moment is anonymised too. A row another session holds locked longer than a few seconds fails
  // the whole request. With `ato`, records it in the audit trail (auditoria.hpp) in the same
  // transaction.
  std::expected<Anonimizacao, pg::Error> AnonimizarTitular(
      const ctx::Context& c, const contratos::Titular& titular, bool justificativa,
      const std::optional<contratos::Ato>& ato = std::nullopt) const;
};

}  // namespace db
