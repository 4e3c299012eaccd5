#pragma once
// The product tables' notices to every instance of a change that can end a refusal before its
// window does (see recusas_memoria.hpp): a row's codes, status, valida or dates changed, a row
// deleted, the table emptied. Rows are only ever added by the survey, and a new row only
// refuses more, so the survey's inserts say nothing; nor do updates that leave those columns as
// they were (a score, a comment, anonymisation, retention). Of inserts, only a row inserted as an
// answer (by hand or an import: the survey inserts requests) is announced, as it can change an open
// request's refusal into a recent answer's.
//
// The triggers run once per statement over its transition tables, so a bulk change sends one
// notice, delivered when its transaction commits (none for one rolled back). A notice on
// kCanalRecusas is JSON: {"t":TABLE,"k":[[TENANT,USER],...]} for the users whose rows
// changed, or {"t":TABLE} when any user may be concerned (TRUNCATE, the table made again
// after a DROP, or too many users to list in a notice's 8000 bytes).
#include <string>
#include <string_view>

namespace db {

inline constexpr std::string_view kCanalRecusas = "uzonps_recusas";

inline constexpr std::string_view kTriggerRecusasAlterar = "uzonps_recusas_alterar";
inline constexpr std::string_view kTriggerRecusasApagar = "uzonps_recusas_apagar";
inline constexpr std::string_view kTriggerRecusasTruncar = "uzonps_recusas_truncar";
inline constexpr std::string_view kTriggerRecusasInserir = "uzonps_recusas_inserir";

// The statements that make the trigger functions and the table's four triggers (each only
// when missing), and then announce the table as a whole: a table made anew (after a DROP) has
// lost every row that refused. For a table that TableNameValido accepted; part of the
// creation script, so that start-up adds them to existing tables (UpgradeNPSTable).
std::string RecusasScript(std::string_view table);

// One row: whether the table has all four triggers. A refusal read from a table without them
// (one that start-up could not upgrade yet) is not remembered: its changes would go unheard.
std::string GatilhosRecusasSQL(std::string_view table);

}  // namespace db
