/*
 * Composes the SQL that makes product tables announce changes, and the query that checks for it;
 * nothing is executed here. Avisar writes the body that gathers users and sends the notice,
 * Funcoes wraps it into trigger functions, and RecusasScript joins those functions, the triggers
 * and a closing notice into one DO block. The functions are shared by the product tables and learn
 * which one fired from TG_TABLE_NAME.
 */
#include "internal/db/recusas_gatilhos.hpp"

#include <fmt/format.h>

namespace db {

namespace {

// Sends the notice for the users `usuarios` (a query of inquilino_codigo, usuario_codigo)
// lists: at most 50 of them, else the whole table, as a notice holds under 8000 bytes.
std::string Avisar(std::string_view usuarios) {
  // LIMIT 51 is enough to tell "50 or fewer" from "more": with 300 users n is 51, and the payload
  // shrinks to the table name. The 7900 check catches long codes, as pg_notify raises an error at
  // 8000 bytes and would make the user's own statement fail. The enclosing function must declare n
  // and carga.
  return fmt::format(
      R"(    SELECT count(*), json_build_object('t', TG_TABLE_NAME, 'k',
             coalesce(json_agg(json_build_array(inquilino_codigo, usuario_codigo)), '[]'))::text
      INTO n, carga
      FROM (SELECT DISTINCT inquilino_codigo, usuario_codigo FROM ({}) u
            WHERE usuario_codigo IS NOT NULL LIMIT 51) c;
    IF n = 0 THEN RETURN NULL; END IF;
    IF n > 50 OR octet_length(carga) > 7900 THEN
      carga := json_build_object('t', TG_TABLE_NAME)::text;
    END IF;
    PERFORM pg_notify('{}', carga);
    RETURN NULL;
)",
      usuarios, kCanalRecusas);
}

// The columns the two rules read (tabela_produto.hpp) and the user's codes, of row `r`.
std::string ColunasDaRegra(std::string_view r) {
  return fmt::format(
      "{0}.inquilino_codigo, {0}.usuario_codigo, {0}.status, {0}.valida,"
      " {0}.pedido_criado_em, {0}.respondido_em",
      r);
}

std::string Funcoes() {
  // Compares old and new rows by id. IS DISTINCT FROM treats two NULLs as equal, so an update of
  // the score alone yields no user and no notice. A row whose id changed has no partner and counts
  // as changed. The old codes are listed, because a remembered refusal is filed under them.
  const std::string mudadas = fmt::format(
      "SELECT a.inquilino_codigo, a.usuario_codigo FROM antigas a LEFT JOIN novas d ON d.id = a.id"
      " WHERE d.id IS NULL OR ({}) IS DISTINCT FROM ({})",
      ColunasDaRegra("a"), ColunasDaRegra("d"));
  // The arguments are not in the order of use: {2} is the channel and {3} the insert body.
  return fmt::format(
      R"(CREATE OR REPLACE FUNCTION uzonps_recusas_alterar() RETURNS trigger LANGUAGE plpgsql AS $f$
  DECLARE n bigint; carga text;
  BEGIN
{0}  END $f$;
CREATE OR REPLACE FUNCTION uzonps_recusas_apagar() RETURNS trigger LANGUAGE plpgsql AS $f$
  DECLARE n bigint; carga text;
  BEGIN
{1}  END $f$;
CREATE OR REPLACE FUNCTION uzonps_recusas_inserir() RETURNS trigger LANGUAGE plpgsql AS $f$
  DECLARE n bigint; carga text;
  BEGIN
{3}  END $f$;
CREATE OR REPLACE FUNCTION uzonps_recusas_truncar() RETURNS trigger LANGUAGE plpgsql AS $f$
  BEGIN
    PERFORM pg_notify('{2}', json_build_object('t', TG_TABLE_NAME)::text);
    RETURN NULL;
  END $f$;
)",
      Avisar(mudadas), Avisar("SELECT inquilino_codigo, usuario_codigo FROM antigas"),
      kCanalRecusas,
      // A row inserted as an answer can turn an open request's refusal into a recent
      // answer's; the survey inserts only requests, which refuse more for the same motive.
      Avisar("SELECT inquilino_codigo, usuario_codigo FROM novas WHERE status = 'respondido'"));
}

}  // namespace

std::string RecusasScript(std::string_view t) {
  struct Gatilho {
    std::string_view nome, quando, funcao;
  };
  std::string gatilhos;
  // PostgreSQL allows transition tables only on a trigger with a single event, hence one trigger
  // for each event.
  for (const Gatilho& g : {
           Gatilho{kTriggerRecusasAlterar,
                   "AFTER UPDATE ON {0} REFERENCING OLD TABLE AS antigas NEW TABLE AS novas",
                   "uzonps_recusas_alterar"},
           Gatilho{kTriggerRecusasApagar, "AFTER DELETE ON {0} REFERENCING OLD TABLE AS antigas",
                   "uzonps_recusas_apagar"},
           Gatilho{kTriggerRecusasTruncar, "AFTER TRUNCATE ON {0}", "uzonps_recusas_truncar"},
           Gatilho{kTriggerRecusasInserir, "AFTER INSERT ON {0} REFERENCING NEW TABLE AS novas",
                   "uzonps_recusas_inserir"},
       }) {
    // The inner format puts the table into the chosen clause first; its result goes in as plain
    // text and is not scanned for braces again.
    gatilhos += fmt::format(
        R"(  IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_trigger
                 WHERE tgrelid = '{0}'::regclass AND tgname = '{1}') THEN
    CREATE TRIGGER {1} {2} FOR EACH STATEMENT EXECUTE FUNCTION {3}();
  END IF;
)",
        t, g.nome, fmt::format(fmt::runtime(g.quando), t), g.funcao);
  }
  // The functions come before the triggers, as CREATE TRIGGER needs an existing function. The lock
  // lasts until the transaction ends; without it, two sessions replacing the same function at once
  // can fail. The tags $r$ and $f$ differ so that the function bodies can nest inside the block.
  return fmt::format(
      R"(DO $r$
BEGIN
  -- One session at a time replaces the shared functions.
  PERFORM pg_advisory_xact_lock(hashtext('uzonps_recusas'));
  {1}
{2}  PERFORM pg_notify('{3}', json_build_object('t', '{0}')::text);
END $r$;
)",
      t, Funcoes(), gatilhos, kCanalRecusas);
}

std::string GatilhosRecusasSQL(std::string_view t) {
  // to_regclass gives NULL for a table that does not exist, so the count is 0 and the answer
  // false, where a ::regclass cast would raise an error.
  return fmt::format(
      "SELECT count(*) = 4 FROM pg_catalog.pg_trigger WHERE tgrelid = to_regclass('{}')"
      " AND tgname IN ('{}', '{}', '{}', '{}')",
      t, kTriggerRecusasAlterar, kTriggerRecusasApagar, kTriggerRecusasTruncar,
      kTriggerRecusasInserir);
}

}  // namespace db
