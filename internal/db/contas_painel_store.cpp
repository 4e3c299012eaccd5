/*
 * Stores the panel's accounts and ties their changes to their sessions. A new role, active flag or
 * password hash goes through Mudar, which runs the statement MudancaSQL builds: it raises the
 * account's generation and deletes its sessions together. RefazerHashContaPainel stays outside
 * that path, so swapping the stored hash leaves the sessions open. The lookup and the list share
 * one column list.
 */
#include "internal/db/painel_store.hpp"

#include "lib/pg/pool.hpp"

namespace db {

namespace {

// Both reads scan by position, so a change of this order must be made in the Scan calls of
// GetContaPainel and ListarContasPainel too.
constexpr std::string_view kColunas = "id, email, nome, papel, ativa, senha_hash, geracao";

// An account's change and the end of its sessions, in one statement: the generation moves on,
// so a session row another instance is reading now no longer counts either.
std::string MudancaSQL(std::string_view set) {
  // `set` becomes SQL text, so it must be a fixed fragment that takes its value as $2. PostgreSQL
  // runs the DELETE to its end although the final SELECT does not read `d`.
  return "WITH c AS (UPDATE uzonps_contas_painel SET " + std::string(set) +
         ", geracao = geracao + 1 WHERE id = $1 RETURNING id),"
         " d AS (DELETE FROM uzonps_sessoes_painel s USING c WHERE s.conta_id = c.id)"
         " SELECT count(*) FROM c";
}

std::expected<bool, pg::Error> Mudar(pg::Pool& pool, const ctx::Context& c, std::string_view set,
                                     std::int64_t id, pg::Param valor) {
  std::int64_t n = 0;
  auto ok = pool.QueryRow(c, MudancaSQL(set), {id, std::move(valor)}).Scan(n);
  if (!ok) return std::unexpected(ok.error());
  // False means that no account has this id. Setting the value an account already has still counts
  // as a change and ends its sessions.
  return n > 0;
}

}  // namespace

std::expected<std::int64_t, pg::Error> PainelStore::CreateContaPainel(
    const ctx::Context& c, std::string_view email, std::string_view nome, std::string_view papel,
    std::string_view senhaHash) const {
  std::int64_t id = 0;
  auto ok = pool_
                ->QueryRow(c,
                           "INSERT INTO uzonps_contas_painel (email, nome, papel, senha_hash)"
                           " VALUES ($1, $2, $3, $4) RETURNING id",
                           {email, nome, papel, senhaHash})
                .Scan(id);
  if (!ok) {
    // 23505 is PostgreSQL's unique violation: the insert itself finds the clash, with no lookup
    // beforehand that a concurrent creation could slip past.
    if (ok.error().SQLState() == "23505") return std::unexpected(ErrContaExistente);
    return std::unexpected(ok.error());
  }
  return id;
}

std::expected<std::optional<ContaPainel>, pg::Error> PainelStore::GetContaPainel(
    const ctx::Context& c, std::string_view email) const {
  ContaPainel a;
  auto ok = pool_
                ->QueryRow(c,
                           "SELECT " + std::string(kColunas) +
                               " FROM uzonps_contas_painel WHERE lower(email) = lower($1)",
                           {email})
                .Scan(a.id, a.email, a.nome, a.papel, a.ativa, a.senhaHash, a.geracao);
  if (!ok) {
    // No account is an empty optional, not an error. An inactive account is returned like the
    // others, so the caller has to look at `ativa`.
    if (ok.error().Is(pg::ErrNoRows)) return std::nullopt;
    return std::unexpected(ok.error());
  }
  return a;
}

std::expected<std::vector<ContaPainel>, pg::Error> PainelStore::ListarContasPainel(
    const ctx::Context& c) const {
  auto rows = pool_->Query(
      c, "SELECT " + std::string(kColunas) + " FROM uzonps_contas_painel ORDER BY lower(email)");
  if (!rows) return std::unexpected(rows.error());
  std::vector<ContaPainel> out;
  while (rows->Next()) {
    ContaPainel& a = out.emplace_back();
    auto ok = rows->Scan(a.id, a.email, a.nome, a.papel, a.ativa, a.senhaHash, a.geracao);
    if (!ok) return std::unexpected(ok.error());
  }
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  return out;
}

std::expected<bool, pg::Error> PainelStore::SetPapelContaPainel(const ctx::Context& c,
                                                                std::int64_t id,
                                                                std::string_view papel) const {
  return Mudar(*pool_, c, "papel = $2", id, papel);
}

std::expected<bool, pg::Error> PainelStore::SetAtivaContaPainel(const ctx::Context& c,
                                                                std::int64_t id, bool ativa) const {
  return Mudar(*pool_, c, "ativa = $2", id, ativa);
}

std::expected<bool, pg::Error> PainelStore::SetSenhaContaPainel(const ctx::Context& c,
                                                                std::int64_t id,
                                                                std::string_view senhaHash) const {
  return Mudar(*pool_, c, "senha_hash = $2", id, senhaHash);
}

std::expected<void, pg::Error> PainelStore::RefazerHashContaPainel(const ctx::Context& c,
                                                                   std::int64_t id,
                                                                   std::string_view antigo,
                                                                   std::string_view novo) const {
  // Matching the old hash keeps a password set in the meantime: the update then touches no row and
  // still succeeds, so the caller is not told.
  return pool_->Exec(c,
                     "UPDATE uzonps_contas_painel SET senha_hash = $3"
                     " WHERE id = $1 AND senha_hash = $2",
                     {id, antigo, novo});
}

}  // namespace db
