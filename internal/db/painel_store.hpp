#pragma once
// The panel's store: what its main page reads (the product table made ready for the reports,
// the names products were sent under, the months, a page of answers, the tenant suggestions
// every page's tenant filter offers) and its sessions. The
// analysis, the export and the comment explorer have stores of their own (analise_store.hpp,
// comentarios_store.hpp) over the same pool. Calls, pins and threads: store_base.hpp.
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/contratos/inquilino.hpp"
#include "internal/contratos/painel.hpp"
#include "internal/db/produto.hpp"
#include "internal/db/store_base.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"

namespace db {

// A panel account as stored (contas_painel_store.cpp). `papel` is "administrador", "analista"
// or "leitor"; `ativa` false once disabled. `geracao` grows with every change of password, role
// or state, and a session counts only while it matches the one it was opened under.
struct ContaPainel {
  std::int64_t id = 0;
  std::string email;
  std::string nome;
  std::string papel;
  bool ativa = true;
  std::string senhaHash;
  std::int64_t geracao = 1;
};

// Who an open session is for: the account, or none for the built-in administrator.
struct SessaoPainelAberta {
  std::optional<std::int64_t> contaId;
  std::string email;
  std::string papel;
};

// An account with that e-mail exists already (e-mails are compared without regard to case).
inline const pg::Error ErrContaExistente = pg::Error::Sentinel("conta existente");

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
  // What the tenant filter of a page of `tabelas` suggests
  // (InquilinosStore::SugestoesInquilinos).
  std::expected<std::vector<contratos::InquilinoSugestao>, pg::Error> SugestoesInquilinos(
      const ctx::Context& c, const std::vector<ProdutoTable>& tabelas, std::int64_t limite) const;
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

  // --- accounts (contas_painel_store.cpp) ---------------------------------------------------
  //
  // One row per account in uzonps_contas_painel, made with the sessions' table. The e-mail is
  // unique without regard to case; GetContaPainel finds an account by it the same way, which is
  // how any way of signing in (a password, or later an identity provider's verified e-mail)
  // names the account.

  // Adds an account; ErrContaExistente when its e-mail is taken.
  std::expected<std::int64_t, pg::Error> CreateContaPainel(const ctx::Context& c,
                                                           std::string_view email,
                                                           std::string_view nome,
                                                           std::string_view papel,
                                                           std::string_view senhaHash) const;
  // The account with e-mail `email` (any case), or nothing.
  std::expected<std::optional<ContaPainel>, pg::Error> GetContaPainel(const ctx::Context& c,
                                                                      std::string_view email) const;
  // Every account, by e-mail.
  std::expected<std::vector<ContaPainel>, pg::Error> ListarContasPainel(
      const ctx::Context& c) const;
  // Change the role, the state or the password of account `id`; each ends the account's
  // sessions on every instance (its generation moves on and its session rows go). False when
  // no account has that id.
  std::expected<bool, pg::Error> SetPapelContaPainel(const ctx::Context& c, std::int64_t id,
                                                     std::string_view papel) const;
  std::expected<bool, pg::Error> SetAtivaContaPainel(const ctx::Context& c, std::int64_t id,
                                                     bool ativa) const;
  std::expected<bool, pg::Error> SetSenhaContaPainel(const ctx::Context& c, std::int64_t id,
                                                     std::string_view senhaHash) const;
  // Replaces the hash `antigo` of account `id` by `novo` (the same password under new
  // parameters), keeping its sessions; nothing when the hash changed meanwhile.
  std::expected<void, pg::Error> RefazerHashContaPainel(const ctx::Context& c, std::int64_t id,
                                                        std::string_view antigo,
                                                        std::string_view novo) const;

  // --- sessions (sessao_painel_store.cpp) ----------------------------------------------------
  //
  // One row per open session in the table uzonps_sessoes_painel (not a product table, so the
  // product list never shows it). A row holds the SHA-256 of the session's cookie value, never
  // the value itself, so reading the table gives nobody a cookie; the scope the session was
  // opened under (a digest of the panel password and key, see uzonps::SessoesPainel); the
  // account and its generation, for an account's session; and its expiry, fixed when the
  // session opens. Times come from the database's clock, the one clock all instances share.
  // Digests are lowercase hex; any other text among them is left out.

  // Makes the accounts' and the sessions' tables and their indexes exist, adding the account
  // columns to a sessions table made before them. Instances that start together serialise on
  // a transaction-level advisory lock, so none of them loses a creation race.
  std::expected<void, pg::Error> EnsureSessoesPainel(const ctx::Context& c) const;
  // Opens the session `idHash` under `escopo`, expiring `validade` from now. Sessions that
  // have expired are deleted in the same statement, so the table holds only live ones.
  std::expected<void, pg::Error> CreateSessaoPainel(const ctx::Context& c, std::string_view idHash,
                                                    std::string_view escopo,
                                                    std::chrono::seconds validade) const;
  // Opens an account's session, only while the account is active and still at `geracao` (the
  // one its password was checked against): false, opening nothing, otherwise.
  std::expected<bool, pg::Error> CreateSessaoContaPainel(
      const ctx::Context& c, std::string_view idHash, std::string_view escopo,
      std::chrono::seconds validade, std::int64_t contaId, std::int64_t geracao) const;
  // The first of `idHashes` that is an unexpired session: of the built-in administrator under
  // `escopoAdministrador`, or of an active account, at the generation it was opened under,
  // under `escopoContas`. Nothing when none is.
  std::expected<std::optional<SessaoPainelAberta>, pg::Error> GetSessaoPainelAberta(
      const ctx::Context& c, std::span<const std::string> idHashes,
      std::string_view escopoAdministrador, std::string_view escopoContas) const;
  // Ends the sessions `idHashes`, whatever their scope.
  std::expected<void, pg::Error> DeleteSessoesPainel(const ctx::Context& c,
                                                     std::span<const std::string> idHashes) const;
};

}  // namespace db
