/*
 * Creates the webhook outbox and moves its deliveries from pending to delivered or dead, one SQL
 * statement per store method. EnsureOutbox has to succeed first, since the other methods expect
 * the tables to exist. ClaimEntregas hands out due deliveries with an attempt number, and
 * RecordResultados takes the outcome back under that same number, which is how a late result is
 * told from a current one. A failure returns the delivery to pending or, once its event is too
 * old, makes it dead until RetryEntregaMorta revives it. DeleteEntregues clears old events that
 * have nothing left to send.
 */
#include "internal/db/webhook_store.hpp"

#include <fmt/format.h>

#include "internal/db/acompanhamento_sql.hpp"
#include "lib/json/write.hpp"
#include "lib/pg/pool.hpp"

namespace db {

namespace {

// Serialises the creation with other instances starting at the same moment: CREATE TABLE IF
// NOT EXISTS alone can still fail on the row type both sessions create.
constexpr std::string_view kOutboxScript = R"(
SELECT pg_advisory_xact_lock(7305962185511623214);
CREATE TABLE IF NOT EXISTS uzonps_webhook_eventos (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  tipo text NOT NULL CONSTRAINT uzonps_webhook_eventos_tipo_check
    CHECK (tipo IN ('resposta.finalizada', 'resposta.atualizada', 'resposta.acompanhamento')),
  tabela text NOT NULL,
  registro_id uuid NOT NULL,
  produto text NOT NULL,
  produto_nome text NOT NULL,
  nota int,
  nota_anterior int,
  justificativa text,
  inquilino_codigo text NOT NULL,
  inquilino_nome text NOT NULL,
  usuario_codigo text,
  usuario_nome text NOT NULL,
  pedido_criado_em timestamptz NOT NULL,
  respondido_em timestamptz,
  atualizado_em timestamptz NOT NULL,
  criado_em timestamptz NOT NULL DEFAULT now(),
  nps_inquilino int,
  acompanhamento jsonb,
  nota_acompanhamento_id bigint
);
DO $$
BEGIN
  -- Tables made before follow-ups: their columns and event type, changed only when missing,
  -- so that a start-up finding them takes no lock of the table.
  IF NOT EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = 'uzonps_webhook_eventos'::regclass
                 AND attname = 'nota_acompanhamento_id' AND NOT attisdropped) THEN
    ALTER TABLE uzonps_webhook_eventos ADD COLUMN IF NOT EXISTS nps_inquilino int,
      ADD COLUMN IF NOT EXISTS acompanhamento jsonb,
      ADD COLUMN IF NOT EXISTS nota_acompanhamento_id bigint;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conrelid = 'uzonps_webhook_eventos'::regclass
                 AND contype = 'c' AND pg_get_constraintdef(oid) LIKE '%resposta.acompanhamento%')
  THEN
    ALTER TABLE uzonps_webhook_eventos DROP CONSTRAINT IF EXISTS uzonps_webhook_eventos_tipo_check;
    ALTER TABLE uzonps_webhook_eventos ADD CONSTRAINT uzonps_webhook_eventos_tipo_check
      CHECK (tipo IN ('resposta.finalizada', 'resposta.atualizada', 'resposta.acompanhamento'));
  END IF;
END $$;
CREATE INDEX IF NOT EXISTS uzonps_webhook_eventos_registro
  ON uzonps_webhook_eventos (tabela, registro_id);
CREATE INDEX IF NOT EXISTS uzonps_webhook_eventos_criado_em
  ON uzonps_webhook_eventos (criado_em);
CREATE INDEX IF NOT EXISTS uzonps_webhook_eventos_pessoa
  ON uzonps_webhook_eventos (inquilino_codigo, usuario_codigo);
CREATE TABLE IF NOT EXISTS uzonps_webhook_entregas (
  evento_id uuid NOT NULL REFERENCES uzonps_webhook_eventos (id) ON DELETE CASCADE,
  destino text NOT NULL,
  estado text NOT NULL DEFAULT 'pendente' CHECK (estado IN ('pendente', 'entregue', 'morta')),
  tentativas int NOT NULL DEFAULT 0,
  proxima_em timestamptz NOT NULL DEFAULT now(),
  ultimo_status int,
  ultima_latencia_ms int,
  ultimo_erro text,
  ultima_tentativa_em timestamptz,
  entregue_em timestamptz,
  PRIMARY KEY (evento_id, destino)
);
CREATE INDEX IF NOT EXISTS uzonps_webhook_entregas_devidas
  ON uzonps_webhook_entregas (destino, proxima_em) WHERE estado = 'pendente';
CREATE INDEX IF NOT EXISTS uzonps_webhook_entregas_mortas
  ON uzonps_webhook_entregas (destino) WHERE estado = 'morta';
CREATE INDEX IF NOT EXISTS uzonps_webhook_entregas_recentes
  ON uzonps_webhook_entregas (ultima_tentativa_em DESC) WHERE ultima_tentativa_em IS NOT NULL;
)";

// A timestamptz column as RFC 3339 text in UTC with milliseconds.
std::string Utc(std::string_view col) {
  // AT TIME ZONE 'UTC' makes the text independent of the session's time zone: 09:30:00.5-03 comes
  // out as 12:30:00.500Z. A NULL column stays NULL, so an absent respondido_em or note date
  // reaches its optional field empty.
  return fmt::format(R"(to_char({} AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'))", col);
}

// The claim casts this text back with $3::bigint, so it has to be a plain whole number: a lease of
// 30 seconds is "30000".
std::string TextMs(std::chrono::milliseconds d) { return std::to_string(d.count()); }

}  // namespace

std::expected<void, pg::Error> EnsureOutbox(const ctx::Context& ctx, pg::Pool& pool) {
  // Even with everything there, the script's CREATE INDEX IF NOT EXISTS locks each table in
  // SHARE mode, and an answer update writing its event and deliveries locks the same two
  // tables in the other order: the two then deadlock. So a probe that locks nothing comes
  // first.
  constexpr std::string_view kProbe = R"(SELECT
  to_regclass('uzonps_webhook_eventos_registro') IS NOT NULL
  AND to_regclass('uzonps_webhook_eventos_criado_em') IS NOT NULL
  AND to_regclass('uzonps_webhook_eventos_pessoa') IS NOT NULL
  AND to_regclass('uzonps_webhook_entregas_devidas') IS NOT NULL
  AND to_regclass('uzonps_webhook_entregas_mortas') IS NOT NULL
  AND to_regclass('uzonps_webhook_entregas_recentes') IS NOT NULL
  AND to_regclass('uzonps_acompanhamentos_estado') IS NOT NULL
  AND to_regclass('uzonps_acompanhamento_notas_registro') IS NOT NULL
  AND EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = to_regclass('uzonps_webhook_eventos')
              AND attname = 'nota_acompanhamento_id' AND NOT attisdropped)
  AND EXISTS (SELECT 1 FROM pg_constraint WHERE conrelid = to_regclass('uzonps_webhook_eventos')
              AND contype = 'c' AND pg_get_constraintdef(oid) LIKE '%resposta.acompanhamento%'))";
  // to_regclass gives NULL for a missing name instead of failing, so on an empty schema the probe
  // reads false and the script runs. An index or column added to either script needs a test of its
  // own in the probe; without one, a database that passes the present tests returns early and
  // never receives it.
  bool pronto = false;
  if (auto ok = pool.QueryRow(ctx, kProbe, {}).Scan(pronto); !ok) {
    return std::unexpected(ok.error());
  }
  if (pronto) return {};
  // One simple query: one transaction, under the script's lock.
  return pool.Exec(ctx, std::string(kOutboxScript) + std::string(kAcompanhamentosScript));
}

// Takes up to `limite` due deliveries of `destino`, the longest overdue first. The attempt is
// counted here and not when its result arrives, so a sender that dies has still used its number.
// With tentativas at 2 and a lease of 30 seconds, a claim at 12:00:00 gives attempt 3, and the
// delivery falls due again at 12:00:30 unless a result is recorded before. The lease must
// therefore outlast the sending.
std::expected<std::vector<EntregaDevida>, pg::Error> WebhookStore::ClaimEntregas(
    const ctx::Context& ctx, std::string_view destino, int limite,
    std::chrono::milliseconds lease) const {
  // The first step locks the chosen rows and passes over those another session holds; the second
  // counts the attempt and sets the lease; the last reads the events. The notes need a LEFT JOIN
  // because events about answers have none, and an inner join would lose those deliveries after
  // they were claimed. The result comes oldest event first, which can differ from the order of due
  // times.
  const std::string sql = fmt::format(
      R"(WITH devidas AS (
  SELECT evento_id FROM uzonps_webhook_entregas
  WHERE destino = $1 AND estado = 'pendente' AND proxima_em <= now()
  ORDER BY proxima_em LIMIT $2 FOR UPDATE SKIP LOCKED
), reservadas AS (
  UPDATE uzonps_webhook_entregas e
  SET tentativas = e.tentativas + 1, proxima_em = now() + $3::bigint * interval '1 millisecond'
  FROM devidas d WHERE e.destino = $1 AND e.evento_id = d.evento_id
  RETURNING e.evento_id, e.tentativas
)
SELECT v.id, r.tentativas, v.tipo, v.produto, v.produto_nome, v.registro_id, v.nota,
  v.nota_anterior, v.justificativa, v.inquilino_codigo, v.inquilino_nome, v.usuario_codigo,
  v.usuario_nome, {}, {}, {}, {}, v.nps_inquilino, v.acompanhamento->>'estado',
  v.acompanhamento->>'responsavel', (v.acompanhamento->>'versao')::int8,
  v.acompanhamento->>'ator', n.autor, n.texto, {}
FROM reservadas r JOIN uzonps_webhook_eventos v ON v.id = r.evento_id
  LEFT JOIN uzonps_acompanhamento_notas n ON n.id = v.nota_acompanhamento_id
ORDER BY v.criado_em)",
      Utc("v.pedido_criado_em"), Utc("v.respondido_em"), Utc("v.atualizado_em"), Utc("v.criado_em"),
      Utc("n.criado_em"));
  auto rows = pool_->Query(ctx, sql, {destino, limite, TextMs(lease)});
  if (!rows) return std::unexpected(rows.error());
  std::vector<EntregaDevida> out;
  while (rows->Next()) {
    EntregaDevida e;
    // Columns are matched by position, so this list and the SELECT above must change together. The
    // ones that can be NULL go into optional fields.
    auto ok = rows->Scan(e.eventoID, e.tentativa, e.tipo, e.produto, e.produtoNome, e.registroID,
                         e.nota, e.notaAnterior, e.justificativa, e.inquilinoCodigo,
                         e.inquilinoNome, e.usuarioCodigo, e.usuarioNome, e.pedidoCriadoEm,
                         e.respondidoEm, e.atualizadoEm, e.criadoEm, e.npsInquilino, e.estado,
                         e.responsavel, e.versao, e.ator, e.notaAutor, e.notaTexto, e.notaCriadaEm);
    if (ok) out.push_back(std::move(e));
  }
  // The loop also ends when reading breaks off midway, so the error is asked for before the list
  // is taken as complete.
  if (auto err = rows->Err(); !err) return std::unexpected(err.error());
  return out;
}

// Writes the outcomes of a batch and gives the ids of the events whose delivery to `destino`
// became dead in this call. A result applies only while its delivery is pending and still at the
// same attempt: if attempt 3 outlives its lease and the delivery is claimed again as attempt 4,
// the late result of 3 matches no row and cannot overwrite the newer attempt.
std::expected<std::vector<std::string>, pg::Error> WebhookStore::RecordResultados(
    const ctx::Context& ctx, std::string_view destino,
    const std::vector<ResultadoEntrega>& resultados, std::chrono::seconds desistirApos) const {
  // One JSON array carries the whole batch as a single parameter, whatever its size. An empty
  // batch sends "[]", which updates nothing.
  std::string lista = "[";
  for (const auto& r : resultados) {
    if (lista.size() > 1) lista += ',';
    json::Object o;
    o.String("evento_id", r.eventoID)
        .Int("tentativa", r.tentativa)
        .Bool("ok", r.ok)
        .Int("latencia_ms", r.latenciaMs)
        .Int("espera_ms", r.espera.count());
    // A key left out becomes NULL in jsonb_to_recordset. So an attempt without an HTTP reply
    // clears the previous status, and a success clears the previous error.
    if (r.status) o.Int("status", *r.status);
    if (!r.erro.empty()) o.String("erro", r.erro);
    lista += o.Text();
  }
  lista += ']';
  // Giving up depends on the event's age, not on the number of attempts. With desistirApos at
  // 86400 seconds, a failure 23 hours after the event was written stays pending and falls due
  // after espera_ms, while one at 25 hours is dead. A success is recorded as delivered at whatever
  // age.
  constexpr std::string_view kSQL = R"(UPDATE uzonps_webhook_entregas e SET
  estado = CASE WHEN r.ok THEN 'entregue'
                WHEN now() - v.criado_em >= $3::bigint * interval '1 second' THEN 'morta'
                ELSE 'pendente' END,
  proxima_em = CASE WHEN r.ok THEN e.proxima_em
                    ELSE now() + r.espera_ms * interval '1 millisecond' END,
  ultimo_status = r.status,
  ultima_latencia_ms = r.latencia_ms,
  ultimo_erro = r.erro,
  ultima_tentativa_em = now(),
  entregue_em = CASE WHEN r.ok THEN now() END
FROM jsonb_to_recordset($2::jsonb) AS r(evento_id uuid, tentativa int, ok bool, status int,
                                        latencia_ms int, erro text, espera_ms bigint),
  uzonps_webhook_eventos v
WHERE e.destino = $1 AND e.evento_id = r.evento_id AND e.tentativas = r.tentativa
  AND e.estado = 'pendente' AND v.id = e.evento_id
RETURNING e.evento_id, e.estado)";
  auto rows = pool_->Query(ctx, kSQL, {destino, lista, desistirApos.count()});
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> mortas;
  while (rows->Next()) {
    std::string id, estado;
    if (rows->Scan(id, estado) && estado == "morta") mortas.push_back(std::move(id));
  }
  if (auto err = rows->Err(); !err) return std::unexpected(err.error());
  return mortas;
}

std::expected<std::vector<ContagemDestino>, pg::Error> WebhookStore::CountEntregas(
    const ctx::Context& ctx) const {
  // Pending includes deliveries not yet due. A destination with nothing pending or dead has no row
  // at all, so a caller has to read its absence as zero.
  constexpr std::string_view kSQL =
      "SELECT destino, count(*) FILTER (WHERE estado = 'pendente'),"
      " count(*) FILTER (WHERE estado = 'morta') FROM uzonps_webhook_entregas"
      " WHERE estado IN ('pendente', 'morta') GROUP BY destino ORDER BY destino";
  auto rows = pool_->Query(ctx, kSQL);
  if (!rows) return std::unexpected(rows.error());
  std::vector<ContagemDestino> out;
  while (rows->Next()) {
    ContagemDestino c;
    if (rows->Scan(c.destino, c.pendentes, c.mortas)) out.push_back(std::move(c));
  }
  if (auto err = rows->Err(); !err) return std::unexpected(err.error());
  return out;
}

std::expected<std::vector<EntregaListada>, pg::Error> WebhookStore::ListEntregas(
    const ctx::Context& ctx, ListaEntregas lista, int limite) const {
  // Both pieces are fixed texts chosen by the enum, so no caller's text enters the SQL; the limit
  // travels as a parameter.
  std::string_view onde, ordem;
  switch (lista) {
    case ListaEntregas::Recentes:
      // A first attempt still under way is not listed here, because the claim leaves
      // ultima_tentativa_em alone and only a recorded result sets it.
      onde = "e.ultima_tentativa_em IS NOT NULL";
      ordem = "e.ultima_tentativa_em DESC";
      break;
    case ListaEntregas::Pendentes:
      onde = "e.estado = 'pendente'";
      // A claimed delivery shows the end of its lease as its due time.
      ordem = "e.proxima_em";
      break;
    case ListaEntregas::Mortas:
      onde = "e.estado = 'morta'";
      ordem = "v.criado_em DESC";
      break;
  }
  const std::string sql = fmt::format(
      "SELECT e.evento_id, e.destino, v.tipo, v.produto, e.estado, e.tentativas,"
      " e.ultimo_status, e.ultima_latencia_ms, e.ultimo_erro, e.ultima_tentativa_em,"
      " e.proxima_em, v.criado_em"
      " FROM uzonps_webhook_entregas e JOIN uzonps_webhook_eventos v ON v.id = e.evento_id"
      " WHERE {} ORDER BY {} LIMIT $1",
      onde, ordem);
  auto rows = pool_->Query(ctx, sql, {limite});
  if (!rows) return std::unexpected(rows.error());
  std::vector<EntregaListada> out;
  while (rows->Next()) {
    EntregaListada e;
    auto ok =
        rows->Scan(e.eventoID, e.destino, e.tipo, e.produto, e.estado, e.tentativas, e.ultimoStatus,
                   e.ultimaLatenciaMs, e.ultimoErro, e.ultimaTentativaEm, e.proximaEm, e.criadoEm);
    if (ok) out.push_back(std::move(e));
  }
  if (auto err = rows->Err(); !err) return std::unexpected(err.error());
  return out;
}

// Deletes at most `limite` events older than `idade` and gives how many went; their deliveries go
// with them through ON DELETE CASCADE. The bound keeps each call short, so a large backlog takes
// repeated calls.
std::expected<std::int64_t, pg::Error> WebhookStore::DeleteEntregues(const ctx::Context& ctx,
                                                                     std::chrono::seconds idade,
                                                                     int limite) const {
  // One pending or dead delivery is enough to keep its event, so a dead one can still be retried
  // after any length of time. An event without deliveries passes the NOT EXISTS test and is
  // removed by age alone.
  constexpr std::string_view kSQL = R"(WITH velhos AS (
  SELECT v.id FROM uzonps_webhook_eventos v
  WHERE v.criado_em < now() - $1::bigint * interval '1 second'
    AND NOT EXISTS (SELECT 1 FROM uzonps_webhook_entregas e
                    WHERE e.evento_id = v.id AND e.estado <> 'entregue')
  LIMIT $2 FOR UPDATE SKIP LOCKED
), apagados AS (
  DELETE FROM uzonps_webhook_eventos v USING velhos WHERE v.id = velhos.id RETURNING 1
)
SELECT count(*) FROM apagados)";
  std::int64_t n = 0;
  auto ok = pool_->QueryRow(ctx, kSQL, {idade.count(), limite}).Scan(n);
  if (!ok) return std::unexpected(ok.error());
  return n;
}

// Makes a dead delivery due at once; false when the id, the destination or the dead state does not
// match. The attempt count is kept, so one that died at attempt 8 goes out next as 9. The event's
// age is kept too, so under the same give-up limit another failure makes it dead again
// immediately.
std::expected<bool, pg::Error> WebhookStore::RetryEntregaMorta(
    const ctx::Context& ctx, std::string_view eventoID, std::string_view destino,
    const std::optional<contratos::Ato>& ato) const {
  // A text that is not a UUID matches nothing rather than failing the cast. The act goes in
  // with the change, by the same statement, and only when something changed.
  constexpr std::string_view kSQL =
      "WITH r AS (UPDATE uzonps_webhook_entregas SET estado = 'pendente', proxima_em = now()"
      " WHERE evento_id = CASE WHEN $1 ~ "
      "'^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$'"
      " THEN $1::uuid END AND destino = $2 AND estado = 'morta' RETURNING 1)";
  // PostgreSQL runs an INSERT inside WITH to its end even though the final SELECT never reads `a`.
  constexpr std::string_view kAto =
      ", a AS (INSERT INTO uzonps_auditoria (quem, origem, endereco, acao, alvo)"
      " SELECT $3, $4, $5, $6, $7 WHERE EXISTS (SELECT 1 FROM r))";
  std::string sql(kSQL);
  std::vector<pg::Param> params{eventoID, destino};
  // The statement has two placeholders without an act and seven with one, so the text and the
  // parameters have to grow together, the act's values in the order $3 to $7.
  if (ato) {
    sql += kAto;
    params.insert(params.end(), {ato->Quem, ato->Origem, ato->Endereco, ato->Acao, ato->Alvo});
  }
  sql += " SELECT count(*) FROM r";
  std::int64_t n = 0;
  if (auto ok = pool_->QueryRow(ctx, sql, params).Scan(n); !ok) return std::unexpected(ok.error());
  // The primary key (evento_id, destino) allows one match at most, so n is 0 or 1.
  return n > 0;
}

}  // namespace db
