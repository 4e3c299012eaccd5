#pragma once
// What the panel's reports read besides the product table itself: its five indexes
// (tabela_produto.hpp), the comment search's text search configuration, and an exact rollup of
// its rows kept by triggers in the same transaction as every change.
//
// The rollup lives in three shared tables of the current schema, none named like a product
// table (so the product list never shows them):
//   uzonps_resumo_dia        per table, day and slot: requests created that day, how many of
//                            them were answered, and the answers given that day by score
//                            (n0 counts answers without a score, nz those with a 0);
//   uzonps_resumo_inquilino  per table, month and tenant: detractors, passives, promoters and
//                            all answers given that month;
//   uzonps_resumo_tabela     per table, the time zone whose days and months the two others
//                            use (the session's TimeZone when the rollup was built).
// "Answers" are rows with status 'respondido', valida true and a respondido_em; requests are
// all rows, by pedido_criado_em. The slot spreads concurrent writers of one product over a few
// rows, so that survey requests do not queue on one counter. The triggers run once per
// statement over its transition tables, so a statement that changes many rows costs one
// upsert per day and tenant month rather than one per row.
//
// Readers may use the rollup only while their session's TimeZone equals the table's zone;
// otherwise they read the product table itself. Ensuring the table from a session in another
// zone makes the triggers and the rollup again in that zone.
#include <string>
#include <string_view>

#include "internal/db/tabela_produto.hpp"

namespace db {

// The statements that add the indexes, the rollup tables, their trigger functions and the
// table's triggers, for a table that TableNameValido accepted. Serialised with other sessions
// by a transaction-level advisory lock. When the table has no triggers yet they are created
// first (which keeps writers out until the transaction ends) and the rollup is then filled
// from the table's rows, so every row is counted exactly once.
std::string ResumoScript(std::string_view table);

// The statements, for a PL/pgSQL block holding the rollup's advisory lock, that make the
// extension unaccent, the dictionary kDicionarioFormas when PostgreSQL finds its file, and the
// configuration kConfiguracaoBusca over them, when the configuration is not there yet. Without
// the file the configuration is made without that dictionary, and a configuration whose
// dictionary lost its file stops using it: word forms the Portuguese stemmer leaves apart
// then stay apart, and nothing fails.
std::string ConfiguracaoBuscaScript();
// One row: whether kConfiguracaoBusca uses kDicionarioFormas.
std::string ConfiguracaoComFormasSQL();

// Trigger names, which the catalog probe checks.
inline constexpr std::string_view kTriggerInserir = "uzonps_resumo_inserir";
inline constexpr std::string_view kTriggerAlterar = "uzonps_resumo_alterar";
inline constexpr std::string_view kTriggerApagar = "uzonps_resumo_apagar";
inline constexpr std::string_view kTriggerTruncar = "uzonps_resumo_truncar";

// pg_trigger.tgargs of a counting trigger made in this session's time zone (its one argument,
// NUL-terminated).
inline constexpr std::string_view kArgumentoZona =
    R"(convert_to(current_setting('TimeZone'), 'UTF8') || '\x00'::bytea)";

}  // namespace db
