/*
 * Reads one answer, reads its follow-up with the notes, and writes a change to that follow-up. A
 * write is a single SQL statement that locks the answer, upserts the follow-up, appends the note
 * and queues the webhook event with its deliveries, so all of it is stored or none. Writers are
 * kept apart by a version number: the reader gets it from GetAcompanhamento and sends it back in
 * the change. Every method tests the id with IsUUID before it reaches a uuid cast in SQL.
 */
#include "internal/db/acompanhamento_store.hpp"

#include <fmt/format.h>

#include "internal/contratos/idioma.hpp"
#include "internal/db/acompanhamento_sql.hpp"
#include "internal/db/grupo_nps_sql.hpp"
#include "internal/db/tabela_produto.hpp"
#include "internal/db/uuid.hpp"
#include "lib/pg/pool.hpp"

namespace db {

namespace {

// $1 table, $2 record, $3 state or NULL, $4 owner or NULL ('' clears it), $5 the version the
// change was made from, $6 note or NULL, $7 actor, $8 destinations, $9 product. `resposta`
// locks the answer's row for share: an anonymisation, which locks it for update, then runs
// wholly before or after, and the event copies the row as it stands. The upsert locks the
// follow-up's row, so concurrent writers take turns there; a change whose version is not the
// current one updates nothing, and then neither the note nor the event is written. A change
// from a version other than 0 only ever updates: for an answer without a follow-up it is stale.
std::string WriteSQL(std::string_view t) {
  // Each step selects from the one before, so an empty `resposta` or `gravado` leaves the rest
  // with nothing to insert. With version 2 stored, a state change sent from version 1 fails the DO
  // UPDATE condition and the counts are 1 and 0. A change with only a note skips the version test
  // and keeps the version: on an answer without a follow-up it creates a "nova" row at version 0,
  // so a state change made from 0 still succeeds and gives 1. The event is written only when
  // `alvos` has a destination. The table name is formatted in because an identifier cannot be a
  // bound parameter.
  return fmt::format(
      R"(WITH resposta AS (
  SELECT id, status, valida, produto_nome, nota, justificativa, inquilino_codigo,
    inquilino_nome, usuario_codigo, usuario_nome, pedido_criado_em, respondido_em
  FROM {0} WHERE id = $2::uuid AND {1} FOR SHARE
), gravado AS (
  INSERT INTO uzonps_acompanhamentos AS a (tabela, registro_id, estado, responsavel, versao,
    atualizado_por)
  SELECT $1, r.id, coalesce($3, 'nova'), nullif($4, ''),
    CASE WHEN $3::text IS NULL AND $4::text IS NULL THEN 0 ELSE 1 END, $7
  FROM resposta r
  WHERE ($3::text IS NULL AND $4::text IS NULL) OR $5::int8 = 0
    OR EXISTS (SELECT 1 FROM uzonps_acompanhamentos WHERE tabela = $1 AND registro_id = r.id)
  ON CONFLICT (tabela, registro_id) DO UPDATE SET
    estado = coalesce($3, a.estado),
    responsavel = CASE WHEN $4::text IS NULL THEN a.responsavel ELSE nullif($4, '') END,
    versao = a.versao + CASE WHEN $3::text IS NULL AND $4::text IS NULL THEN 0 ELSE 1 END,
    atualizado_em = now(), atualizado_por = $7
  WHERE ($3::text IS NULL AND $4::text IS NULL) OR a.versao = $5::int8
  RETURNING a.estado, a.responsavel, a.versao, a.atualizado_em
), nota AS (
  INSERT INTO uzonps_acompanhamento_notas (tabela, registro_id, autor, texto)
  SELECT $1, $2::uuid, $7, $6 FROM gravado WHERE $6::text IS NOT NULL
  RETURNING id
), alvos AS (
  SELECT x.nome FROM resposta r,
    jsonb_to_recordset($8::jsonb) AS x(nome text, detratores bool, inquilinos text[])
  WHERE (NOT x.detratores OR {2})
    AND (x.inquilinos IS NULL OR r.inquilino_codigo = ANY (x.inquilinos))
), evento AS (
  INSERT INTO uzonps_webhook_eventos (tipo, tabela, registro_id, produto, produto_nome, nota,
    justificativa, inquilino_codigo, inquilino_nome, usuario_codigo, usuario_nome,
    pedido_criado_em, respondido_em, atualizado_em, nps_inquilino, acompanhamento,
    nota_acompanhamento_id)
  SELECT 'resposta.acompanhamento', $1, r.id, $9, r.produto_nome, r.nota, r.justificativa,
    r.inquilino_codigo, r.inquilino_nome, r.usuario_codigo, r.usuario_nome, r.pedido_criado_em,
    r.respondido_em, g.atualizado_em, {3},
    jsonb_build_object('estado', g.estado, 'responsavel', g.responsavel, 'versao', g.versao,
                       'ator', $7::text),
    (SELECT id FROM nota)
  FROM resposta r, gravado g WHERE EXISTS (SELECT 1 FROM alvos)
  RETURNING id
), entregas AS (
  INSERT INTO uzonps_webhook_entregas (evento_id, destino)
  SELECT evento.id, alvos.nome FROM evento, alvos
)
SELECT (SELECT count(*) FROM resposta), (SELECT count(*) FROM gravado))",
      t, kRespostaValida, NotaNoGrupo(contratos::GrupoNPS::kDetrator, "r.nota"),
      NPSInquilinoSQL(t, "r"));
}

}  // namespace

std::expected<std::optional<contratos::RespostaPainel>, pg::Error> AcompanhamentoStore::GetResposta(
    const ctx::Context& c, const ProdutoTable& tabela, std::string_view id) const {
  // Text that is no UUID would make the cast in the query fail; here it is simply an answer that
  // does not exist.
  if (!IsUUID(id)) return std::nullopt;
  // Rows from before the language column were answered in the default one.
  const std::string sql = fmt::format(
      "SELECT id, respondido_em, pedido_criado_em, inquilino_codigo, inquilino_nome,"
      " usuario_codigo, usuario_nome, usuario_email, usuario_telefone, nota, justificativa,"
      " coalesce(idioma, $2::text) FROM {} WHERE id = $1::uuid AND {}",
      tabela.Name(), kRespostaValida);
  // Scan fills by position, so its arguments must keep the order of the SELECT list. Estado is not
  // selected and keeps its default "nova"; the stored state comes from GetAcompanhamento.
  contratos::RespostaPainel r;
  auto ok = pool_->QueryRow(c, sql, {id, contratos::kIdiomaPadrao})
                .Scan(r.ID, r.RespondidoEm, r.PedidoCriadoEm, r.InquilinoCodigo, r.InquilinoNome,
                      r.UsuarioCodigo, r.UsuarioNome, r.UsuarioEmail, r.UsuarioTelefone, r.Nota,
                      r.Justificativa, r.Idioma);
  if (ok) return r;
  // No row means an unknown id or an answer that fails kRespostaValida. Both give an empty
  // optional, which keeps them apart from a database error.
  if (ok.error().Is(pg::ErrNoRows)) return std::nullopt;
  return std::unexpected(ok.error());
}

std::expected<contratos::Acompanhamento, pg::Error> AcompanhamentoStore::GetAcompanhamento(
    const ctx::Context& c, const ProdutoTable& tabela, std::string_view id) const {
  // The defaults of `a` are the result for an answer nobody followed up. The answer itself is not
  // looked up, so an unknown id gives the same result.
  contratos::Acompanhamento a;
  if (!IsUUID(id)) return a;
  // One statement, so the notes and the state come from one snapshot.
  constexpr std::string_view kSQL =
      "SELECT 0, a.estado, a.responsavel, a.versao, a.atualizado_em, a.atualizado_por,"
      " NULL::text, NULL::text, NULL::timestamptz, 0::int8"
      " FROM uzonps_acompanhamentos a WHERE a.tabela = $1 AND a.registro_id = $2::uuid"
      " UNION ALL SELECT 1, NULL, NULL, NULL, NULL, NULL, n.autor, n.texto, n.criado_em, n.id"
      " FROM uzonps_acompanhamento_notas n WHERE n.tabela = $1 AND n.registro_id = $2::uuid"
      " ORDER BY 1, 10";
  // Column 1 tells the rows apart: 0 is the follow-up, at most one by its primary key, and 1 is a
  // note. Sorting by it and then by column 10, the note's id, puts the state first and the notes
  // in id order.
  auto rows = pool_->Query(c, kSQL, {tabela.Name(), id});
  if (!rows) return std::unexpected(rows.error());
  while (rows->Next()) {
    // Each kind of row has NULL in the other kind's columns, hence the optionals. Scanning into a
    // fresh `linha` instead of `a` keeps a note's NULL owner from wiping the owner already read.
    std::int64_t tipo = 0, notaID = 0;
    std::optional<std::string> estado, autor, texto;
    std::optional<std::int64_t> versao;
    std::optional<std::chrono::system_clock::time_point> criada;
    contratos::Acompanhamento linha;
    auto ok = rows->Scan(tipo, estado, linha.Responsavel, versao, linha.AtualizadoEm,
                         linha.AtualizadoPor, autor, texto, criada, notaID);
    if (!ok) return std::unexpected(ok.error());
    if (tipo == 0) {
      a.Estado = estado.value_or(std::string(contratos::kEstadoNova));
      a.Responsavel = std::move(linha.Responsavel);
      a.Versao = versao.value_or(0);
      a.AtualizadoEm = linha.AtualizadoEm;
      a.AtualizadoPor = std::move(linha.AtualizadoPor);
    } else {
      a.Notas.push_back({.Autor = autor.value_or(""),
                         .Texto = texto.value_or(""),
                         .CriadoEm = criada.value_or(std::chrono::system_clock::time_point{})});
    }
  }
  // The loop also ends when reading breaks off, so without this check a partial list of notes
  // would pass as the whole.
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  return a;
}

std::expected<EscritaAcompanhamento, pg::Error> AcompanhamentoStore::WriteAcompanhamento(
    const ctx::Context& c, const ProdutoTable& tabela, std::string_view id,
    const contratos::MudancaAcompanhamento& m) const {
  if (!IsUUID(id)) return EscritaAcompanhamento::kRespostaDesconhecida;
  std::int64_t respostas = 0, gravados = 0;
  // The braces bind $1 to $9 in order. A missing version becomes -1, which matches no stored one
  // since versions start at 0 or 1 and only grow: a state or owner change without a version is
  // therefore a conflict, while a change with only a note still goes through.
  auto ok =
      pool_
          ->QueryRow(c, WriteSQL(tabela.Name()),
                     {tabela.Name(), id, m.Estado, m.Responsavel, m.Versao.value_or(-1), m.Nota,
                      m.Ator, DestinosJSON(*destinos_, tabela.Produto()), tabela.Produto()})
          .Scan(respostas, gravados);
  if (!ok) return std::unexpected(ok.error());
  // This test must come first: without an answer `gravados` is 0 too, and an unknown answer would
  // be reported as a conflict.
  if (respostas == 0) return EscritaAcompanhamento::kRespostaDesconhecida;
  if (gravados == 0) return EscritaAcompanhamento::kConflito;
  return EscritaAcompanhamento::kFeita;
}

}  // namespace db
