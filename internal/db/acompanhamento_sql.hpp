#pragma once
// The follow-ups of answers, kept in two shared tables of the current schema (neither named
// like a product table, so the product list never shows them), made at start-up with the
// webhook outbox (EnsureOutbox, webhook_outbox.hpp), whose events point at their notes:
//
//   uzonps_acompanhamentos       one row per answer followed up: the product table and record,
//                                its state, owner and version (contratos/acompanhamento.hpp),
//                                and who changed it last, when;
//   uzonps_acompanhamento_notas  the notes, append-only: table, record, author, text, time.
//
// Run after the outbox's own script, under its advisory lock.
inline constexpr std::string_view kAcompanhamentosScript = R"(
CREATE TABLE IF NOT EXISTS uzonps_acompanhamentos (
  tabela text NOT NULL,
  registro_id uuid NOT NULL,
  estado text NOT NULL DEFAULT 'nova' CHECK (estado IN ('nova', 'em_contato', 'resolvida')),
  responsavel text,
  versao int8 NOT NULL DEFAULT 0,
  atualizado_em timestamptz NOT NULL DEFAULT now(),
  atualizado_por text NOT NULL,
  PRIMARY KEY (tabela, registro_id)
);
CREATE INDEX IF NOT EXISTS uzonps_acompanhamentos_estado
  ON uzonps_acompanhamentos (tabela, estado);
CREATE TABLE IF NOT EXISTS uzonps_acompanhamento_notas (
  id bigserial PRIMARY KEY,
  tabela text NOT NULL,
  registro_id uuid NOT NULL,
  autor text NOT NULL,
  texto text NOT NULL,
  criado_em timestamptz NOT NULL DEFAULT clock_timestamp()
);
CREATE INDEX IF NOT EXISTS uzonps_acompanhamento_notas_registro
  ON uzonps_acompanhamento_notas (tabela, registro_id, id);
)";

// An answer without a row is in state "nova" and has no follow-up at all. These conditions
// are written once, for the panel's list and count and the API's filter alike.
#include <fmt/format.h>

#include <string>
#include <string_view>

#include "internal/db/grupo_nps_sql.hpp"
#include "internal/db/tabela_produto.hpp"

namespace db {

// The state of the answer whose id is `id`, in the product table named by the text
// expression `tabela` (a bound parameter).
inline std::string EstadoDaResposta(std::string_view tabela, std::string_view id) {
  return fmt::format(
      "coalesce((SELECT a.estado FROM uzonps_acompanhamentos a WHERE a.tabela = {}"
      " AND a.registro_id = {}), 'nova')",
      tabela, id);
}

// The answer whose id is `id` is in the state `estado` (a text expression; NULL: any state).
// "nova" is every answer without a row or with that state; another state reads the rows of
// that state (their index) rather than asking each answer in turn.
inline std::string NoEstado(std::string_view tabela, std::string_view id, std::string_view estado) {
  return fmt::format(
      "({2} IS NULL OR ({2} = 'nova' AND NOT EXISTS (SELECT 1 FROM uzonps_acompanhamentos a"
      " WHERE a.tabela = {0} AND a.registro_id = {1} AND a.estado <> 'nova'))"
      " OR ({2} <> 'nova' AND {1} IN (SELECT a.registro_id FROM uzonps_acompanhamentos a"
      " WHERE a.tabela = {0} AND a.estado = {2})))",
      tabela, id, estado);
}

// A detractor's answer of at least `dias` days ago (an int8 expression) that nobody has
// followed up: no state, owner or note. The answer list's order serves it, so a count can
// stop early.
inline std::string DetratorSemAcompanhamento(std::string_view tabela, std::string_view id,
                                             std::string_view dias) {
  return fmt::format(
      "({0} AND {1} AND respondido_em < now() - {2} * interval '1 day'"
      " AND NOT EXISTS (SELECT 1 FROM uzonps_acompanhamentos a WHERE a.tabela = {3}"
      " AND a.registro_id = {4}))",
      kRespostaValida, NotaNoGrupo(contratos::GrupoNPS::kDetrator), dias, tabela, id);
}

}  // namespace db
