/*
 * Stores panel sessions and the accounts they may belong to, with PostgreSQL deciding validity, so
 * no session state is held in the process. A session opens either without an account or tied to
 * one account and its geracao at that moment. Opening is also what clears out expired rows; lookup
 * merely ignores them. Lookup and deletion take several candidate digests at once, passed through
 * ArrayLiteral as one array parameter. The tables must exist before the other calls run.
 */
#include "internal/db/painel_store.hpp"

#include "lib/pg/pool.hpp"

namespace db {

namespace {

// The accounts first: a session row names its account. A sessions table made before accounts
// existed gains their columns, altered only when they are missing, so that a start-up takes
// no strong lock on a table other instances read on every panel request.
constexpr std::string_view kScript =
    R"(SELECT pg_advisory_xact_lock(hashtext('uzonps_sessoes_painel'));
CREATE TABLE IF NOT EXISTS uzonps_contas_painel (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  email text NOT NULL,
  nome text NOT NULL DEFAULT '',
  papel text NOT NULL CHECK (papel IN ('administrador', 'analista', 'leitor')),
  ativa boolean NOT NULL DEFAULT true,
  senha_hash text NOT NULL DEFAULT '',
  geracao bigint NOT NULL DEFAULT 1,
  criada_em timestamptz NOT NULL DEFAULT now()
);
CREATE UNIQUE INDEX IF NOT EXISTS uzonps_contas_painel_email ON uzonps_contas_painel (lower(email));
CREATE TABLE IF NOT EXISTS uzonps_sessoes_painel (
  id_hash text PRIMARY KEY,
  escopo text NOT NULL,
  criada_em timestamptz NOT NULL DEFAULT now(),
  expira_em timestamptz NOT NULL,
  conta_id bigint REFERENCES uzonps_contas_painel (id) ON DELETE CASCADE,
  geracao bigint
);
DO $$BEGIN
  IF NOT EXISTS (SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema()
                 AND table_name = 'uzonps_sessoes_painel' AND column_name = 'conta_id') THEN
    ALTER TABLE uzonps_sessoes_painel
      ADD COLUMN conta_id bigint REFERENCES uzonps_contas_painel (id) ON DELETE CASCADE,
      ADD COLUMN geracao bigint;
  END IF;
END$$;
CREATE INDEX IF NOT EXISTS uzonps_sessoes_painel_expira_em ON uzonps_sessoes_painel (expira_em);
CREATE INDEX IF NOT EXISTS uzonps_sessoes_painel_conta ON uzonps_sessoes_painel (conta_id))";

// The digests go as one array parameter. Only hex text can be a digest, and it needs no quoting
// in an array literal; anything else is left out rather than allowed to shape the array.
std::string ArrayLiteral(std::span<const std::string> hexes) {
  std::string out = "{";
  for (const std::string& h : hexes) {
    // Uppercase hex is dropped too: {"ab", "", "x1", "0f"} becomes {ab,0f}. If nothing survives,
    // the result is {}, which = ANY matches to no row.
    if (h.empty() || h.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    // Tests what was written, not the loop position, so a skipped first entry leaves no leading
    // comma.
    if (out.size() > 1) out += ',';
    out += h;
  }
  out += '}';
  return out;
}

}  // namespace

// The script goes as one parameterless Exec, a single implicit transaction, so the advisory lock
// taken by its first statement is held until the last index exists.
std::expected<void, pg::Error> PainelStore::EnsureSessoesPainel(const ctx::Context& c) const {
  return pool_->Exec(c, kScript);
}

std::expected<void, pg::Error> PainelStore::CreateSessaoPainel(
    const ctx::Context& c, std::string_view idHash, std::string_view escopo,
    std::chrono::seconds validade) const {
  // conta_id and geracao stay null here, and the lookup relies on that null to recognise a session
  // without an account.
  return pool_->Exec(c,
                     "WITH vencidas AS (DELETE FROM uzonps_sessoes_painel WHERE expira_em <= now())"
                     " INSERT INTO uzonps_sessoes_painel (id_hash, escopo, expira_em)"
                     " VALUES ($1, $2, now() + $3::int8 * interval '1 second')",
                     {idHash, escopo, static_cast<std::int64_t>(validade.count())});
}

// The row is inserted by selecting from the account, so existence, ativa and geracao are checked
// in the same statement that opens the session. If the caller read geracao 3 and the account is
// now at 4, nothing is inserted and the result is false, not an error.
std::expected<bool, pg::Error> PainelStore::CreateSessaoContaPainel(
    const ctx::Context& c, std::string_view idHash, std::string_view escopo,
    std::chrono::seconds validade, std::int64_t contaId, std::int64_t geracao) const {
  // count(*) yields a row even when nothing was inserted, so a refusal arrives as 0 rather than as
  // ErrNoRows.
  std::int64_t abertas = 0;
  auto ok = pool_
                ->QueryRow(
                    c,
                    "WITH vencidas AS (DELETE FROM uzonps_sessoes_painel WHERE expira_em <= "
                    "now()), nova AS (INSERT INTO uzonps_sessoes_painel"
                    " (id_hash, escopo, expira_em, conta_id, geracao)"
                    " SELECT $1, $2, now() + $3::int8 * interval '1 second', id, geracao"
                    " FROM uzonps_contas_painel WHERE id = $4 AND ativa AND geracao = $5"
                    " RETURNING 1) SELECT count(*) FROM nova",
                    {idHash, escopo, static_cast<std::int64_t>(validade.count()), contaId, geracao})
                .Scan(abertas);
  if (!ok) return std::unexpected(ok.error());
  return abertas > 0;
}

// The LEFT JOIN keeps sessions that have no account. An account session counts only while its
// account is active and still at the stored geracao, so raising geracao or clearing ativa ends all
// its sessions without touching their rows.
std::expected<std::optional<SessaoPainelAberta>, pg::Error> PainelStore::GetSessaoPainelAberta(
    const ctx::Context& c, std::span<const std::string> idHashes,
    std::string_view escopoAdministrador, std::string_view escopoContas) const {
  SessaoPainelAberta s;
  auto ok = pool_
                ->QueryRow(c,
                           "SELECT s.conta_id, coalesce(c.email, ''), coalesce(c.papel, '')"
                           " FROM uzonps_sessoes_painel s"
                           " LEFT JOIN uzonps_contas_painel c ON c.id = s.conta_id"
                           " WHERE s.id_hash = ANY ($1::text[]) AND s.expira_em > now()"
                           " AND ((s.conta_id IS NULL AND s.escopo = $2)"
                           " OR (s.escopo = $3 AND c.ativa AND c.geracao = s.geracao))"
                           " LIMIT 1",
                           {ArrayLiteral(idHashes), escopoAdministrador, escopoContas})
                .Scan(s.contaId, s.email, s.papel);
  if (!ok) {
    // No matching row is the ordinary "not logged in" answer; only other failures reach the caller
    // as errors.
    if (ok.error().Is(pg::ErrNoRows)) return std::nullopt;
    return std::unexpected(ok.error());
  }
  return s;
}

// Digests that match no row are not an error, so ending a session twice succeeds.
std::expected<void, pg::Error> PainelStore::DeleteSessoesPainel(
    const ctx::Context& c, std::span<const std::string> idHashes) const {
  return pool_->Exec(c, "DELETE FROM uzonps_sessoes_painel WHERE id_hash = ANY ($1::text[])",
                     {ArrayLiteral(idHashes)});
}

}  // namespace db
