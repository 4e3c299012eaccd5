#pragma once
// The store of the panel's tenant pages: tenants across every product table, and one tenant's
// months and answers. Months and windows count from the tenants' rollup (resumo.hpp) for a
// table whose rollup counts days in the session's zone, and otherwise from the table through
// its tenant index. Calls, pins and threads: store_base.hpp.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "internal/contratos/inquilino.hpp"
#include "internal/db/produto.hpp"
#include "internal/db/store_base.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"

namespace db {

class InquilinosStore : public StoreBase {
 public:
  using StoreBase::StoreBase;

  // Tenants with answers in any of `tabelas`, each with its at-risk window
  // (contratos::kMesesRisco), at risk first, then lowest NPS, then tenants without answers in
  // the window, by name; at most `limite`. With `busca`, only tenants whose code or newest
  // name holds it, regardless of case and accents, the tenant whose code it is first.
  std::expected<std::vector<contratos::InquilinoResumo>, pg::Error> ListarInquilinos(
      const ctx::Context& c, const std::vector<ProdutoTable>& tabelas,
      const std::optional<std::string>& busca, std::int64_t limite) const;
  // Tenants with answers in any of `tabelas` and their newest names, by code; at most
  // `limite`: what a tenant filter suggests as one types.
  std::expected<std::vector<contratos::InquilinoSugestao>, pg::Error> SugestoesInquilinos(
      const ctx::Context& c, const std::vector<ProdutoTable>& tabelas, std::int64_t limite) const;
  // The tenant `codigo` over `tabelas`: its newest name and at-risk window (Respostas 0 and an
  // empty name when it has no answer at all).
  std::expected<contratos::InquilinoResumo, pg::Error> ResumoInquilino(
      const ctx::Context& c, const std::vector<ProdutoTable>& tabelas,
      const std::string& codigo) const;
  // Per table with answers of `codigo` since the start of the month `meses` months ago, those
  // months, in the order of `tabelas`.
  std::expected<std::vector<contratos::ProdutoInquilino>, pg::Error> MesesInquilino(
      const ctx::Context& c, const std::vector<ProdutoTable>& tabelas, const std::string& codigo,
      std::int64_t meses) const;
  // One page of `codigo`'s valid answers across `tabelas`, newest first.
  std::expected<std::vector<contratos::RespostaInquilino>, pg::Error> RespostasInquilino(
      const ctx::Context& c, const std::vector<ProdutoTable>& tabelas, const std::string& codigo,
      std::int64_t pagina, std::int64_t porPagina) const;
  // The `limite` most recently changed follow-ups of `codigo`'s valid answers across
  // `tabelas`, newest change first, and how many there are: the tenant's answers through
  // each table's tenant index, each looked up among the follow-ups by its key.
  std::expected<contratos::AcompanhamentosInquilino, pg::Error> AcompanhamentosInquilino(
      const ctx::Context& c, const std::vector<ProdutoTable>& tabelas, const std::string& codigo,
      std::int64_t limite) const;
};

}  // namespace db
