#pragma once
// What the panel's reports read besides the product table itself: five indexes on it (one of
// them for the comment search, with its text search configuration) and an exact rollup of its rows
// kept by triggers in the same transaction as every change.
//
// The rollup lives in three shared tables of the current schema, none named like a product
// table (so the product list never shows them):
//   uzonps_resumo_dia        per table, day and slot: requests created that day, how many of
//                            them were answered, and the answers given that day by score
//                            (n0 counts answers without a score);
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

namespace db {

// The name of a per-table index: `prefix` followed by the table name, or, when that exceeds
// the server's 63 bytes, a cut of it followed by "_" and eight hex digits of a hash of the
// whole table name, so that two long products never share an index name.
std::string NomeIndice(std::string_view prefix, std::string_view table);

// The answer list and export in order: (respondido_em DESC NULLS LAST, id DESC) INCLUDE (nota)
// over valid answers.
std::string IndiceRespostas(std::string_view table);
// A tenant's answers in the same order.
std::string IndiceInquilinoRespostas(std::string_view table);
// A tenant's requests by creation time.
std::string IndiceInquilinoPedidos(std::string_view table);
// The comment search: a GIN index on to_tsvector(kConfiguracaoBusca, justificativa) over
// valid answers with a comment.
std::string IndiceComentarios(std::string_view table);

// Scores given on the form without "Enviar": requests still open that hold a score.
std::string IndiceSemEnvio(std::string_view table);
inline constexpr std::string_view kNotaSemEnvio = "status='pedido' AND nota IS NOT NULL";

// The text search configuration of the comments: Portuguese, accents removed (unaccent)
// before stemming, Portuguese stop words left out. Made in the current schema.
inline constexpr std::string_view kConfiguracaoBusca = "uzonps_pt";
// The rows IndiceComentarios covers; a query must say it to use the index.
inline constexpr std::string_view kComentariosValidos =
    "status='respondido' AND valida=true AND justificativa IS NOT NULL";

// The statements that add the indexes, the rollup tables, their trigger functions and the
// table's triggers, for a table that TableNameValido accepted. Serialised with other sessions
// by a transaction-level advisory lock. When the table has no triggers yet they are created
// first (which keeps writers out until the transaction ends) and the rollup is then filled
// from the table's rows, so every row is counted exactly once.
std::string ResumoScript(std::string_view table);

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
