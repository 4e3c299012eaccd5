#include "internal/db/painel_store.hpp"

#include "lib/pg/pool.hpp"

namespace db {

namespace {

constexpr std::string_view kScript =
    R"(SELECT pg_advisory_xact_lock(hashtext('uzonps_sessoes_painel'));
CREATE TABLE IF NOT EXISTS uzonps_sessoes_painel (
  id_hash text PRIMARY KEY,
  escopo text NOT NULL,
  criada_em timestamptz NOT NULL DEFAULT now(),
  expira_em timestamptz NOT NULL
);
CREATE INDEX IF NOT EXISTS uzonps_sessoes_painel_expira_em ON uzonps_sessoes_painel (expira_em))";

// The digests go as one array parameter. Only hex text can be a digest, and it needs no quoting
// in an array literal; anything else is left out rather than allowed to shape the array.
std::string ArrayLiteral(std::span<const std::string> hexes) {
  std::string out = "{";
  for (const std::string& h : hexes) {
    if (h.empty() || h.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    if (out.size() > 1) out += ',';
    out += h;
  }
  out += '}';
  return out;
}

}  // namespace

std::expected<void, pg::Error> PainelStore::EnsureSessoesPainel(const ctx::Context& c) const {
  return pool_->Exec(c, kScript);
}

std::expected<void, pg::Error> PainelStore::CreateSessaoPainel(
    const ctx::Context& c, std::string_view idHash, std::string_view escopo,
    std::chrono::seconds validade) const {
  return pool_->Exec(c,
                     "WITH vencidas AS (DELETE FROM uzonps_sessoes_painel WHERE expira_em <= now())"
                     " INSERT INTO uzonps_sessoes_painel (id_hash, escopo, expira_em)"
                     " VALUES ($1, $2, now() + $3::int8 * interval '1 second')",
                     {idHash, escopo, static_cast<std::int64_t>(validade.count())});
}

std::expected<bool, pg::Error> PainelStore::HasSessaoPainelAberta(
    const ctx::Context& c, std::span<const std::string> idHashes, std::string_view escopo) const {
  bool aberta = false;
  auto ok = pool_
                ->QueryRow(c,
                           "SELECT EXISTS (SELECT 1 FROM uzonps_sessoes_painel"
                           " WHERE id_hash = ANY ($1::text[]) AND escopo = $2"
                           " AND expira_em > now())",
                           {ArrayLiteral(idHashes), escopo})
                .Scan(aberta);
  if (!ok) return std::unexpected(ok.error());
  return aberta;
}

std::expected<void, pg::Error> PainelStore::DeleteSessoesPainel(
    const ctx::Context& c, std::span<const std::string> idHashes) const {
  return pool_->Exec(c, "DELETE FROM uzonps_sessoes_painel WHERE id_hash = ANY ($1::text[])",
                     {ArrayLiteral(idHashes)});
}

}  // namespace db
