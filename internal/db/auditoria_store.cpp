/*
 * Creates the audit table with the trigger that guards it, records acts, marks their completion,
 * lists them by page and deletes old ones in batches. An act is inserted either on a caller's
 * connection, where it commits or rolls back with the caller's work, or through the pool, which
 * gives back the id that Concluir takes later. Deletion depends on a setting that
 * ApagarAtosAntigos makes and the trigger reads within the same transaction.
 */
#include "internal/db/auditoria_store.hpp"

#include <algorithm>
#include <limits>

#include "internal/db/auditoria.hpp"
#include "lib/pg/pool.hpp"

namespace db {

// The advisory lock lasts until its transaction ends, so it covers the later statements only when
// the script runs as one transaction. In the guard, a setting never made reads as NULL and one
// made locally in an ended transaction may read as '', which NULLIF also turns into NULL; `dias >
// 0` is then not true and the DELETE falls through to the exception, as does whatever the branches
// do not return.
const std::string_view kAuditoriaScript =
    R"(SELECT pg_advisory_xact_lock(hashtext('uzonps_auditoria'));
CREATE TABLE IF NOT EXISTS uzonps_auditoria (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  em timestamptz NOT NULL DEFAULT now(),
  quem text NOT NULL,
  origem text NOT NULL,
  endereco text NOT NULL,
  acao text NOT NULL,
  alvo text NOT NULL DEFAULT '',
  concluido boolean
);
CREATE INDEX IF NOT EXISTS uzonps_auditoria_em ON uzonps_auditoria (em);
CREATE INDEX IF NOT EXISTS uzonps_auditoria_acao_em ON uzonps_auditoria (acao, em);
CREATE INDEX IF NOT EXISTS uzonps_auditoria_quem_em ON uzonps_auditoria (quem, em);
CREATE OR REPLACE FUNCTION uzonps_auditoria_guarda() RETURNS trigger LANGUAGE plpgsql AS $f$
DECLARE
  dias int := NULLIF(current_setting('uzonps.auditoria_retencao_dias', true), '')::int;
BEGIN
  IF TG_OP = 'UPDATE' THEN
    IF OLD.concluido IS NULL AND NEW.concluido IS NOT NULL
       AND (NEW.id, NEW.em, NEW.quem, NEW.origem, NEW.endereco, NEW.acao, NEW.alvo)
           IS NOT DISTINCT FROM
           (OLD.id, OLD.em, OLD.quem, OLD.origem, OLD.endereco, OLD.acao, OLD.alvo) THEN
      RETURN NEW;
    END IF;
  ELSIF TG_OP = 'DELETE' THEN
    IF dias > 0 AND OLD.em < now() - make_interval(days => dias) THEN
      RETURN OLD;
    END IF;
  END IF;
  RAISE EXCEPTION 'a trilha de auditoria so aceita insercoes (% recusado)', TG_OP
    USING ERRCODE = 'insufficient_privilege';
END
$f$;
DROP TRIGGER IF EXISTS uzonps_auditoria_guarda ON uzonps_auditoria;
CREATE TRIGGER uzonps_auditoria_guarda BEFORE UPDATE OR DELETE ON uzonps_auditoria
  FOR EACH ROW EXECUTE FUNCTION uzonps_auditoria_guarda();
DROP TRIGGER IF EXISTS uzonps_auditoria_guarda_truncate ON uzonps_auditoria;
CREATE TRIGGER uzonps_auditoria_guarda_truncate BEFORE TRUNCATE ON uzonps_auditoria
  FOR EACH STATEMENT EXECUTE FUNCTION uzonps_auditoria_guarda())";

// `concluido` is left out and starts as NULL, the only value from which the guard allows a change.
// The text ends after VALUES so that Registrar can append its RETURNING.
const std::string_view kInserirAtoSQL =
    "INSERT INTO uzonps_auditoria (quem, origem, endereco, acao, alvo)"
    " VALUES ($1, $2, $3, $4, $5)";

namespace {

// The order must match $1 to $5 of kInserirAtoSQL; all five are text, so a swap would go
// unnoticed.
std::vector<pg::Param> Campos(const contratos::Ato& a) {
  return {a.Quem, a.Origem, a.Endereco, a.Acao, a.Alvo};
}

}  // namespace

std::expected<void, pg::Error> RegistrarAto(const ctx::Context& ctx, pg::Conn& conn,
                                            const contratos::Ato& ato) {
  return conn.Exec(ctx, kInserirAtoSQL, Campos(ato));
}

// `conn` must not be in a transaction already: a BEGIN inside one only warns, and the COMMIT below
// would end the caller's.
std::expected<std::int64_t, pg::Error> ApagarAtosAntigos(const ctx::Context& ctx, pg::Conn& conn,
                                                         std::int64_t dias, std::int64_t faixa) {
  if (auto ok = conn.Exec(ctx, "BEGIN"); !ok) return std::unexpected(ok.error());
  // Ends the transaction and reports the error that caused it; the ROLLBACK's own result is
  // dropped so as not to hide that error.
  auto falhou = [&](const pg::Error& e) -> std::expected<std::int64_t, pg::Error> {
    (void)conn.Exec(ctx, "ROLLBACK");
    return std::unexpected(e);
  };
  // The guard lets this transaction, and only rows older than these days, through.
  std::string dito;
  // The last argument, true, limits the setting to this transaction. With `dias` 0 the guard
  // refuses the first row and the whole batch is rolled back.
  if (auto ok = conn.QueryRow(ctx, "SELECT set_config('uzonps.auditoria_retencao_dias', $1, true)",
                              {std::to_string(dias)})
                    .Scan(dito);
      !ok) {
    return falhou(ok.error());
  }
  std::int64_t n = 0;
  // now() stands still within a transaction, so this cutoff and the guard's are the same instant.
  // SKIP LOCKED lets two batches running at once take different rows instead of waiting for each
  // other.
  if (auto ok = conn.QueryRow(ctx,
                              "WITH velhos AS (SELECT id FROM uzonps_auditoria"
                              " WHERE em < now() - make_interval(days => $1::int)"
                              " ORDER BY em LIMIT $2 FOR UPDATE SKIP LOCKED),"
                              " apagados AS (DELETE FROM uzonps_auditoria a USING velhos"
                              " WHERE a.id = velhos.id RETURNING 1)"
                              " SELECT count(*) FROM apagados",
                              {dias, faixa})
                    .Scan(n);
      !ok) {
    return falhou(ok.error());
  }
  if (auto ok = conn.Exec(ctx, "COMMIT"); !ok) return falhou(ok.error());
  return n;
}

std::expected<std::int64_t, pg::Error> AuditoriaStore::Registrar(const ctx::Context& c,
                                                                 const contratos::Ato& ato) const {
  std::string sql(kInserirAtoSQL);
  sql += " RETURNING id";
  std::int64_t id = 0;
  if (auto ok = pool_->QueryRow(c, sql, Campos(ato)).Scan(id); !ok) {
    return std::unexpected(ok.error());
  }
  return id;
}

// Works once per act: the guard refuses a second mark, even of the same value, and false is as
// final as true. An id without a row changes nothing and is no error.
std::expected<void, pg::Error> AuditoriaStore::Concluir(const ctx::Context& c, std::int64_t id,
                                                        bool concluido) const {
  return pool_->Exec(c, "UPDATE uzonps_auditoria SET concluido = $2 WHERE id = $1",
                     {id, concluido});
}

std::expected<AuditoriaStore::Pagina, pg::Error> AuditoriaStore::Listar(
    const ctx::Context& c, const contratos::FiltroAuditoria& f) const {
  const std::int64_t porPagina = std::clamp<std::int64_t>(f.PorPagina, 1, 500);
  // The upper bound keeps the offset below from overflowing. Page 3 of 50 asks for LIMIT 51 OFFSET
  // 100.
  const std::int64_t pagina =
      std::clamp<std::int64_t>(f.Pagina, 1, std::numeric_limits<std::int64_t>::max() / porPagina);
  // One more than the page, to tell whether a next one exists.
  auto rows = pool_->Query(
      c,
      "SELECT id, em, quem, origem, endereco, acao, alvo, concluido FROM uzonps_auditoria"
      " WHERE ($1::text IS NULL OR acao = $1) AND ($2::text IS NULL OR quem = $2)"
      " AND ($3::date IS NULL OR em >= $3::date) AND ($4::date IS NULL OR em < $4::date + 1)"
      " ORDER BY em DESC, id DESC LIMIT $5 OFFSET $6",
      {f.Acao, f.Quem, f.Desde, f.Ate, porPagina + 1, (pagina - 1) * porPagina});
  // Both date bounds are inclusive: `Ate` reaches to the end of its day through `+ 1`. The id
  // settles the order of acts recorded at the same instant.
  if (!rows) return std::unexpected(rows.error());
  Pagina out;
  while (rows->Next()) {
    contratos::AtoRegistrado& a = out.Atos.emplace_back();
    if (auto ok = rows->Scan(a.ID, a.Em, a.Quem, a.Origem, a.Endereco, a.Acao, a.Alvo, a.Concluido);
        !ok) {
      return std::unexpected(ok.error());
    }
  }
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  // With 50 per page, a 51st row means that another page exists; it is removed, not shown.
  if (static_cast<std::int64_t>(out.Atos.size()) > porPagina) {
    out.Atos.pop_back();
    out.Mais = true;
  }
  return out;
}

// Can be repeated: an existing table and its indexes are kept, while the function and both
// triggers are replaced.
std::expected<void, pg::Error> AuditoriaStore::EnsureAuditoria(const ctx::Context& c) const {
  return pool_->Exec(c, kAuditoriaScript);
}

}  // namespace db
