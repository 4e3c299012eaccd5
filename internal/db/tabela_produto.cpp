/*
 * Builds, as text, the SQL for the per-product survey tables: table and index scripts, the answer
 * update with its webhook events, and the statements that erase personal data. Apart from
 * NomesDeTabelas, which reads a result, the functions only return text or a statement for the
 * caller to run. Table names and shared conditions are formatted straight into the SQL, so a table
 * name must already be a valid identifier, and parameter numbers must keep their meaning across
 * the pieces joined into one statement.
 */
#include "internal/db/tabela_produto.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "internal/db/grupo_nps_sql.hpp"
#include "lib/json/write.hpp"

namespace db {

namespace {

// PostgreSQL keeps at most NAMEDATALEN - 1 bytes of an identifier and cuts longer ones.
constexpr std::size_t kMaxIdentifier = 63;

// Takes unsigned bytes, so bytes above 127 are not sign-extended, and wraps modulo 2^32. The
// result goes into stored index names: another hash would make IF NOT EXISTS build a second index
// beside the old one.
std::uint32_t Fnv1a(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// A null $2 or $3 keeps the stored value, so this update cannot clear a score or comment.
// Finishing again keeps the first respondido_em.
constexpr std::string_view kSet =
    " nota = COALESCE($2, r.nota),"
    " justificativa = COALESCE($3, r.justificativa),"
    " status = CASE WHEN $4 THEN 'respondido' ELSE r.status END,"
    " respondido_em = CASE WHEN $4 THEN COALESCE(r.respondido_em, now()) ELSE r.respondido_em END,"
    " atualizado_em = now()";

// `antes` locks the row and reads it as it stands when the lock is granted; the update joins
// it, so it runs after, and the event compares the two. Every CTE is part of one statement.
std::string PatchComEventosSQL(std::string_view table) {
  // Finishing an answer gives resposta.finalizada even if the score is unchanged; after that only
  // a changed score or comment makes an event. A detractors-only destination also gets an update
  // whose old score was in that group, so it sees a detractor move up. Without a matching
  // destination no event is stored. The command's row count is that of deliveries, not of answers
  // updated.
  return fmt::format(R"(WITH antes AS (
  SELECT id, status, nota, justificativa FROM {0} WHERE id = $1 FOR UPDATE
), depois AS (
  UPDATE {0} AS r SET{1} FROM antes WHERE r.id = antes.id
  RETURNING r.id, r.produto_nome, r.status, r.nota, r.justificativa, r.inquilino_codigo,
    r.inquilino_nome, r.usuario_codigo, r.usuario_nome, r.pedido_criado_em, r.respondido_em,
    r.atualizado_em, r.valida, antes.status AS status_antes, antes.nota AS nota_antes,
    antes.justificativa AS justificativa_antes
), mudanca AS (
  SELECT d.*, CASE WHEN d.status_antes = 'respondido' THEN 'resposta.atualizada'
                   ELSE 'resposta.finalizada' END AS tipo
  FROM depois d
  WHERE d.status = 'respondido'
    AND (d.status_antes <> 'respondido' OR d.nota IS DISTINCT FROM d.nota_antes
         OR d.justificativa IS DISTINCT FROM d.justificativa_antes)
), alvos AS (
  SELECT x.nome FROM mudanca m,
    jsonb_to_recordset($5::jsonb) AS x(nome text, detratores bool, inquilinos text[])
  WHERE (NOT x.detratores OR {2}
         OR (m.tipo = 'resposta.atualizada' AND {3}))
    AND (x.inquilinos IS NULL OR m.inquilino_codigo = ANY (x.inquilinos))
), evento AS (
  INSERT INTO uzonps_webhook_eventos (tipo, tabela, registro_id, produto, produto_nome, nota,
    nota_anterior, justificativa, inquilino_codigo, inquilino_nome, usuario_codigo,
    usuario_nome, pedido_criado_em, respondido_em, atualizado_em, nps_inquilino)
  SELECT m.tipo, $6, m.id, $7, m.produto_nome, m.nota,
    CASE WHEN m.tipo = 'resposta.atualizada' THEN m.nota_antes END, m.justificativa,
    m.inquilino_codigo, m.inquilino_nome, m.usuario_codigo, m.usuario_nome, m.pedido_criado_em,
    m.respondido_em, m.atualizado_em, {4}
  FROM mudanca m WHERE EXISTS (SELECT 1 FROM alvos)
  RETURNING id
)
INSERT INTO uzonps_webhook_entregas (evento_id, destino)
SELECT evento.id, alvos.nome FROM evento, alvos)",
                     table, kSet, NotaNoGrupo(contratos::GrupoNPS::kDetrator, "m.nota"),
                     NotaNoGrupo(contratos::GrupoNPS::kDetrator, "m.nota_antes"),
                     NPSInquilinoSQL(table, "m"));
}

}  // namespace

// Row l is left out of the table scan and added back from its own values, because a statement's
// snapshot does not show what its own UPDATE wrote; the table alone would give the old score.
// Adding 0.5 before floor rounds halves up: 2 promoters and 1 detractor in 3 answers give 33.83,
// so 33, and -12.5 becomes -12. No answers in the window give NULL.
std::string NPSInquilinoSQL(std::string_view t, std::string_view l) {
  constexpr std::string_view kJanela = "now() - interval '90 days'";
  return fmt::format(
      "(SELECT CASE WHEN count(*) = 0 THEN NULL ELSE floor((count(*) FILTER (WHERE {4}))::float8"
      " / count(*) * 100 - (count(*) FILTER (WHERE {5}))::float8 / count(*) * 100 + 0.5)::int END"
      " FROM (SELECT nota FROM {0} WHERE inquilino_codigo = {1}.inquilino_codigo AND id <> {1}.id"
      " AND {2} AND respondido_em >= {3}"
      " UNION ALL SELECT {1}.nota WHERE {1}.status = 'respondido' AND {1}.valida"
      " AND {1}.respondido_em >= {3}) s)",
      t, l, kRespostaValida, kJanela, NotaNoGrupo(contratos::GrupoNPS::kPromotor),
      NotaNoGrupo(contratos::GrupoNPS::kDetrator));
}

// A destination with empty produtos takes every product. The result is exactly [] when none
// applies, which PatchStatement tests for.
std::string DestinosJSON(const std::vector<FiltroDestino>& destinos, std::string_view produto) {
  std::string out = "[";
  for (const auto& d : destinos) {
    if (!d.produtos.empty() &&
        std::find(d.produtos.begin(), d.produtos.end(), produto) == d.produtos.end()) {
      continue;
    }
    if (out.size() > 1) out += ',';
    // No tenant filter must be sent as null, since the SQL tests inquilinos IS NULL; an empty
    // array would match no tenant.
    std::string inquilinos = "null";
    if (!d.inquilinos.empty()) {
      inquilinos = "[";
      for (const auto& i : d.inquilinos) {
        if (inquilinos.size() > 1) inquilinos += ',';
        json::AppendQuoted(inquilinos, i);
      }
      inquilinos += ']';
    }
    out += json::Object()
               .String("nome", d.nome)
               .Bool("detratores", d.somenteDetratores)
               .Raw("inquilinos", inquilinos)
               .Text();
  }
  out += ']';
  return out;
}

namespace {

// usuario_nome is NOT NULL in the table, so it takes a placeholder where the other columns become
// NULL.
std::string Anonimizar(bool justificativa) {
  return fmt::format(
      "usuario_nome = '{}', usuario_email = NULL, usuario_telefone = NULL, ip_real = NULL,"
      " user_agent = NULL{}",
      kNomeAnonimizado, justificativa ? ", justificativa = NULL" : "");
}

// True while something Anonimizar would erase is left, so a repeated run changes and counts
// nothing; a column added to one belongs in both. The names are unqualified, so a CTE joined
// beside the table may expose only id, or they turn ambiguous.
std::string AindaPessoal(bool justificativa) {
  return fmt::format(
      "(usuario_nome <> '{}' OR usuario_email IS NOT NULL OR usuario_telefone IS NOT NULL"
      " OR ip_real IS NOT NULL OR user_agent IS NOT NULL{})",
      kNomeAnonimizado, justificativa ? " OR justificativa IS NOT NULL" : "");
}

// An event's copies of the person's data still there: the name, and the comment when asked.
std::string EventoAindaPessoal(bool justificativa) {
  return fmt::format("(e.usuario_nome <> '{}'{})", kNomeAnonimizado,
                     justificativa ? " OR e.justificativa IS NOT NULL" : "");
}

}  // namespace

std::expected<std::vector<std::string>, pg::Error> NomesDeTabelas(
    std::expected<pg::Rows, pg::Error> rows) {
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> out;
  while (rows->Next()) {
    std::string nome;
    if (auto ok = rows->Scan(nome); !ok) return std::unexpected(ok.error());
    // Names that fail the check are dropped without an error, since the builders here put table
    // names into SQL unquoted.
    if (TableNameValido(nome)) out.push_back(std::move(nome));
  }
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  return out;
}

// With this 21-byte prefix, a table name over 42 bytes passes the identifier limit; the index is
// then stored under the cut name, which NomeArmazenado computes.
std::string RespRecenteIndex(std::string_view table) {
  return fmt::format("idx_nps_resp_recente_{}", table);
}

std::string PedidoAbertoIndex(std::string_view table) {
  return fmt::format("idx_nps_pedido_aberto_{}", table);
}

std::string NomeArmazenado(std::string name) {
  if (name.size() > kMaxIdentifier) name.resize(kMaxIdentifier);
  return name;
}

// Can run again on an existing table. CREATE TABLE IF NOT EXISTS then skips its whole body, so a
// column added later also needs its own ALTER, before any index that uses it. The score CHECK lets
// NULL through, so an open request needs no score. Dropping and adding the constraint in one ALTER
// TABLE leaves no moment without it.
std::string TabelaScript(std::string_view t) {
  return fmt::format(
      R"(CREATE TABLE IF NOT EXISTS {0} (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  produto_nome text NOT NULL DEFAULT '',
  inquilino_codigo text NOT NULL,
  inquilino_nome text NOT NULL,
  usuario_codigo text,
  usuario_nome text NOT NULL,
  usuario_email text,
  usuario_telefone text,
  status text NOT NULL CHECK (status IN ('pedido','respondido')),
  pedido_criado_em timestamptz NOT NULL DEFAULT now(),
  respondido_em timestamptz,
  atualizado_em timestamptz NOT NULL DEFAULT now(),
  nota int CHECK (nota BETWEEN 0 AND 10),
  justificativa text,
  valida bool NOT NULL DEFAULT true,
  origem text NOT NULL DEFAULT 'widget_iframe',
  user_agent text,
  ip_real text,
  idioma text
);
ALTER TABLE {0} ADD COLUMN IF NOT EXISTS usuario_codigo text;
ALTER TABLE {0} ADD COLUMN IF NOT EXISTS produto_nome text NOT NULL DEFAULT '';
ALTER TABLE {0} ADD COLUMN IF NOT EXISTS ip_real text;
ALTER TABLE {0} ADD COLUMN IF NOT EXISTS idioma text;
DO $n$
DECLARE k name;
BEGIN
  -- A table made before the 0-10 scale: its score CHECK, whose name PostgreSQL cut to fit a
  -- long table name, is made again under that name to take the 0. Its rows all pass it.
  FOR k IN SELECT conname FROM pg_catalog.pg_constraint
           WHERE conrelid = '{0}'::regclass AND contype = 'c' AND {5} LOOP
    EXECUTE format('ALTER TABLE {0} DROP CONSTRAINT %I,'
                   ' ADD CONSTRAINT %I CHECK (nota BETWEEN 0 AND 10)', k, k);
  END LOOP;
END $n$;
CREATE INDEX IF NOT EXISTS {1} ON {0} (inquilino_codigo, usuario_codigo, respondido_em DESC)
  WHERE {3};
CREATE INDEX IF NOT EXISTS {2} ON {0} (inquilino_codigo, usuario_codigo, pedido_criado_em DESC)
  WHERE {4};
)",
      t, RespRecenteIndex(t), PedidoAbertoIndex(t), kRespostaValida, kPedidoAberto,
      kCheckNotaAntigo);
}

// A name that is too long keeps 54 bytes and gets an underscore and 8 hex digits, 63 in all. With
// the 18-byte prefix idx_nps_respostas_ and a 50-byte table name, 36 bytes of the table name stay;
// the hash covers all 50, so tables that differ only in the tail still get different names unless
// their hashes collide.
std::string NomeIndice(std::string_view prefix, std::string_view table) {
  std::string name = fmt::format("{}{}", prefix, table);
  if (name.size() <= kMaxIdentifier) return name;
  name.resize(kMaxIdentifier - 9);
  return fmt::format("{}_{:08x}", name, Fnv1a(table));
}

std::string IndiceRespostas(std::string_view table) {
  return NomeIndice("idx_nps_respostas_", table);
}

std::string IndiceInquilinoRespostas(std::string_view table) {
  return NomeIndice("idx_nps_inq_resp_", table);
}

std::string IndiceSemEnvio(std::string_view table) {
  return NomeIndice("idx_nps_sem_envio_", table);
}

std::string IndiceComentarios(std::string_view table) {
  return NomeIndice("idx_nps_busca_", table);
}

// Serves only the DROP in IndicesPainelScript; another prefix here would leave that index in
// place.
std::string IndiceComentariosAntigo(std::string_view table) {
  return NomeIndice("idx_nps_coment_", table);
}

std::string IndiceInquilinoPedidos(std::string_view table) {
  return NomeIndice("idx_nps_inq_pedido_", table);
}

// The planner uses the text index only for queries with the same to_tsvector configuration and
// expression, and a partial index only when the query implies its WHERE. Queries and these
// constants must therefore change together.
std::string IndicesPainelScript(std::string_view t) {
  return fmt::format(
      R"(  CREATE INDEX IF NOT EXISTS {1} ON {0} (respondido_em DESC NULLS LAST, id DESC) INCLUDE (nota)
    WHERE {4};
  CREATE INDEX IF NOT EXISTS {2} ON {0} (inquilino_codigo, respondido_em DESC NULLS LAST, id DESC)
    INCLUDE (nota) WHERE {4};
  CREATE INDEX IF NOT EXISTS {3} ON {0} (inquilino_codigo, pedido_criado_em) INCLUDE (status, valida);
  CREATE INDEX IF NOT EXISTS {5} ON {0} USING gin (to_tsvector('{6}', justificativa))
    WHERE {7};
  CREATE INDEX IF NOT EXISTS {8} ON {0} (pedido_criado_em) WHERE {9};
  DROP INDEX IF EXISTS {10};
)",
      t, IndiceRespostas(t), IndiceInquilinoRespostas(t), IndiceInquilinoPedidos(t),
      kRespostaValida, IndiceComentarios(t), kConfiguracaoBusca, kComentariosValidos,
      IndiceSemEnvio(t), kNotaSemEnvio, IndiceComentariosAntigo(t));
}

// Both forms number id, score, comment and finish flag as $1 to $4, as kSet expects; the event
// form adds destinations, table name and product as $5 to $7.
pg::Statement PatchStatement(const ProdutoTable& table, std::string_view id,
                             const contratos::PatchInput& in,
                             const std::vector<FiltroDestino>& destinos) {
  std::string alvos = DestinosJSON(destinos, table.Produto());
  if (alvos == "[]") {
    return {fmt::format("UPDATE {} AS r SET{} WHERE r.id = $1", table.Name(), kSet),
            {id, in.Nota, in.Justificativa, in.Finalizar}};
  }
  return {PatchComEventosSQL(table.Name()),
          {id, in.Nota, in.Justificativa, in.Finalizar, alvos, table.Name(), table.Produto()}};
}

// Gives one row: the count of records changed now, then the ids of all the person's records,
// joined by commas, or '' for none. Records already anonymised are listed too, so their events can
// still be reached through $4 of AnonimizarEventosTitularSQL.
std::string AnonimizarTitularSQL(std::string_view t, bool justificativa) {
  // `titular` locks every row of the person, anonymised or not, as the answer update does
  // first; aggregating it makes it run whole.
  return fmt::format(
      "WITH titular AS MATERIALIZED (SELECT id FROM {0} WHERE {2} FOR UPDATE),"
      " feitos AS (UPDATE {0} AS r SET {1} FROM titular WHERE r.id = titular.id AND {3}"
      " RETURNING r.id)"
      " SELECT (SELECT count(*) FROM feitos), (SELECT coalesce(string_agg(id::text, ','), '')"
      " FROM titular)",
      t, Anonimizar(justificativa), kDoTitular, AindaPessoal(justificativa));
}

// Must run before AnonimizarTitularSQL, which erases the name, e-mail and phone this reads from
// the records. With no values left, string_agg gives NULL and no note changes. Values under 3
// characters are skipped, and a match may not touch a letter or digit: Ana is replaced as a word,
// but not inside Mariana.
std::string AnonimizarNotasTitularSQL(std::string_view t) {
  // Every character but letters, digits and blanks is escaped, so each value matches as
  // written; longer values come first in the alternation, so a name inside an e-mail address
  // never leaves the rest of the address behind.
  return fmt::format(
      R"(WITH titular AS MATERIALIZED (
  SELECT id, usuario_nome, usuario_email, usuario_telefone FROM {0} WHERE {1} FOR UPDATE
), valores AS (
  SELECT DISTINCT x.v FROM titular,
    LATERAL (VALUES (usuario_nome), (usuario_email), (usuario_telefone)) AS x(v)
  WHERE x.v IS NOT NULL AND char_length(x.v) >= 3 AND x.v <> '{2}'
), padrao AS (
  SELECT '(?<![[:alnum:]])(?:' || string_agg(regexp_replace(v, '([^[:alnum:][:space:]])',
    '\\\1', 'g'), '|' ORDER BY char_length(v) DESC) || ')(?![[:alnum:]])' AS re FROM valores
), feitas AS (
  UPDATE uzonps_acompanhamento_notas n SET texto = regexp_replace(n.texto, p.re, '{3}', 'gi')
  FROM padrao p
  WHERE p.re IS NOT NULL AND n.tabela = $4::text
    AND n.registro_id IN (SELECT id FROM titular) AND n.texto ~* p.re
  RETURNING 1
)
SELECT count(*) FROM feitas)",
      t, kDoTitular, kNomeAnonimizado, kDadoRemovido);
}

// An event is reached by its record's id or, when $1 and $2 are both given, by tenant and user
// code. An empty $4 becomes NULL and matches no id.
std::string AnonimizarEventosTitularSQL(bool justificativa) {
  return fmt::format(
      "WITH feitos AS (UPDATE uzonps_webhook_eventos e SET usuario_nome = '{0}'{1}"
      " WHERE e.tabela = $3::text AND {2}"
      " AND (e.registro_id = ANY (string_to_array(nullif($4::text, ''), ',')::uuid[])"
      " OR ($1::text IS NOT NULL AND $2::text IS NOT NULL AND e.inquilino_codigo = $1"
      " AND e.usuario_codigo = $2)) RETURNING 1)"
      " SELECT count(*) FROM feitos",
      kNomeAnonimizado, justificativa ? ", justificativa = NULL" : "",
      EventoAindaPessoal(justificativa));
}

// The first column is the last id of the range, to pass as $1 of the next call; start with NULL,
// and a NULL result means the end. Loop on it, not on the count: a range of 500 recent records
// gives 0 though more may follow. Comments are kept.
std::string AnonimizarLoteSQL(std::string_view tabela) {
  // The range walks the primary key, so a pass over the table reads each row once however
  // many of them are already anonymised; rows locked by a survey update are left for the
  // next pass.
  return fmt::format(
      "WITH faixa AS (SELECT id FROM {0} WHERE ($1::uuid IS NULL OR id > $1::uuid)"
      " ORDER BY id LIMIT $2),"
      " alvo AS (SELECT t.id FROM {0} t JOIN faixa USING (id)"
      " WHERE coalesce(t.respondido_em, t.pedido_criado_em) < now() - $3::int8 * interval '1 day'"
      " AND {1} FOR UPDATE OF t SKIP LOCKED),"
      " feitos AS (UPDATE {0} t SET {2} FROM alvo WHERE t.id = alvo.id RETURNING t.id)"
      " SELECT (SELECT id::text FROM faixa ORDER BY id DESC LIMIT 1), (SELECT count(*) FROM "
      "feitos)",
      tabela, AindaPessoal(false), Anonimizar(false));
}

// Finds records by their placeholder name, so it has work only after they were anonymised. While a
// record still has its comment, the event keeps its copy and loses only the name. A second run
// counts 0.
std::string AnonimizarEventosAnonimizadosSQL(std::string_view tabela) {
  // A record's comment is never set back to NULL by an answer, so a record without one whose
  // event has one lost it to an anonymisation.
  return fmt::format(
      "WITH feitos AS (UPDATE uzonps_webhook_eventos e SET usuario_nome = '{1}',"
      " justificativa = CASE WHEN r.justificativa IS NULL THEN NULL ELSE e.justificativa END"
      " FROM {0} r WHERE e.tabela = $1::text AND r.id = e.registro_id AND r.usuario_nome = '{1}'"
      " AND (e.usuario_nome <> '{1}' OR (r.justificativa IS NULL AND e.justificativa IS NOT NULL))"
      " RETURNING 1)"
      " SELECT count(*) FROM feitos",
      tabela, kNomeAnonimizado);
}

}  // namespace db
