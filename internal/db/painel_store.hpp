#pragma once
// The panel's store: what its main page reads (the product table made ready for the reports,
// the names products were sent under, the months, a page of answers) and its sessions. The
// analysis, the export and the comment explorer have stores of their own (analise_store.hpp,
// comentarios_store.hpp) over the same pool. Calls, pins and threads: store_base.hpp.
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/contratos/painel.hpp"
#include "internal/db/produto.hpp"
#include "internal/db/store_base.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"

namespace db {

class PainelStore : public StoreBase {
 public:
  using StoreBase::StoreBase;

  // Makes the product table, with what the panel's reports read, exist for a panel view
  // (EnsurePainelNPSTable). Bounded by ten minutes and the hang-up of c's client, not by c's
  // deadline: adding the rollup to a large existing table takes longer than a request may,
  // and would otherwise be rolled back and started again on every view.
  std::expected<void, pg::Error> EnsurePainelNPSTable(const ctx::Context& c,
                                                      const ProdutoTable& table) const;
  // The name as a host application sent it ("Gestão Fácil") of each of `produtos` (as
  // ListarProdutos gives them) whose newest answers carry one.
  std::expected<std::map<std::string, std::string>, pg::Error> NomesDosProdutos(
      const ctx::Context& c, const std::vector<std::string>& produtos) const;
  // One row per month with answers, from the start of the month `meses` months ago.
  std::expected<std::vector<contratos::NPSMensal>, pg::Error> NPSMesAMes(const ctx::Context& c,
                                                                         const ProdutoTable& tabela,
                                                                         std::int64_t meses) const;
  // Up to contratos::kMaxAtrasadas + 1 of the detractors' answers of `dias` days ago or more
  // that nobody followed up (DetratorSemAcompanhamento, acompanhamento_sql.hpp).
  std::expected<std::int64_t, pg::Error> CountDetratoresAtrasados(const ctx::Context& c,
                                                                  const ProdutoTable& tabela,
                                                                  std::int64_t dias) const;
  // One page of valid answers, newest first, each with its follow-up's state.
  std::expected<std::vector<contratos::RespostaPainel>, pg::Error> ListarRespostas(
      const ctx::Context& c, const ProdutoTable& tabela,
      contratos::ListarRespostasFiltro filtro) const;

  // --- sessions (sessao_painel_store.cpp) ----------------------------------------------------
  //
  // One row per open session in the table uzonps_sessoes_painel (not a product table, so the
  // product list never shows it). A row holds the SHA-256 of the session's cookie value, never
  // the value itself, so reading the table gives nobody a cookie; the scope the session was
  // opened under (a digest of the panel password and key, see uzonps::SessoesPainel); and its
  // expiry, fixed when the session opens. Times come from the database's clock, the one clock
  // all instances share. Digests are lowercase hex; any other text among them is left out.

  // Makes the table and its expiry index exist. Instances that start together serialise on a
  // transaction-level advisory lock, so none of them loses a creation race.
  std::expected<void, pg::Error> EnsureSessoesPainel(const ctx::Context& c) const;
  // Opens the session `idHash` under `escopo`, expiring `validade` from now. Sessions that
  // have expired are deleted in the same statement, so the table holds only live ones.
  std::expected<void, pg::Error> CreateSessaoPainel(const ctx::Context& c, std::string_view idHash,
                                                    std::string_view escopo,
                                                    std::chrono::seconds validade) const;
  // True when one of `idHashes` is a session of `escopo` that has not expired.
  std::expected<bool, pg::Error> HasSessaoPainelAberta(const ctx::Context& c,
                                                       std::span<const std::string> idHashes,
                                                       std::string_view escopo) const;
  // Ends the sessions `idHashes`, whatever their scope.
  std::expected<void, pg::Error> DeleteSessoesPainel(const ctx::Context& c,
                                                     std::span<const std::string> idHashes) const;
};

}  // namespace db
