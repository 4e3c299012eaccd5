/*
 * Builds SQL text and runs none of it. ResumoScript joins the pieces into one DO block: under the
 * lock it ensures the search configuration, the indexes, the shared tables and the trigger
 * functions, then makes the table's triggers and fills the rollup if a trigger is missing or
 * counts in another zone. The functions from FuncaoLote keep the counts up to date and Preencher
 * makes them from nothing, so both must apply the same conditions to the same columns. The score
 * columns in the table, the triggers and the fill come from one key list, which keeps their names
 * and order alike.
 */
#include "internal/db/resumo.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>

#include "internal/db/grupo_nps_sql.hpp"

namespace db {

namespace {

// The score columns' keys: n0 counts answers without a score, n1 to n10 each score, and nz
// the 0 of the 0-10 scale (added after the others, so it comes last).
constexpr std::array<std::string_view, 12> kChavesNotas{"0", "1", "2", "3", "4",  "5",
                                                        "6", "7", "8", "9", "10", "z"};

// "n0 + n1 ..." style lists over the twelve score columns.
std::string Notas(std::string_view pattern, std::string_view sep = ", ") {
  // Notas("n{}") gives "n0, n1, ..., n10, nz". A pattern may use the key more than once through
  // "{0}": "n{0} = r.n{0} + EXCLUDED.n{0}" gives "nz = r.nz + EXCLUDED.nz" for the last.
  std::string out;
  for (std::string_view k : kChavesNotas) {
    if (!out.empty()) out += sep;
    // The pattern is known only at run time, so a malformed one throws fmt::format_error here
    // instead of failing to compile.
    out += fmt::format(fmt::runtime(pattern), k);
  }
  return out;
}

// The condition under which a score counts in column n<k>.
std::string NotaIgual(std::string_view col, std::string_view k) {
  // The key "0" is not the score 0: it gives "nota IS NULL", while "z" gives "nota = 0" and "7"
  // gives "nota = 7". A null or whole score from 0 to 10 thus meets exactly one of the twelve
  // conditions, and no answer is counted twice.
  if (k == "0") return fmt::format("{} IS NULL", col);
  return fmt::format("{} = {}", col, k == "z" ? "0" : k);
}

// The same over the three groups, in the order of the columns detratores, neutros and
// promotores, `pattern`'s "{}" being the group's condition on nota.
std::string PorGrupo(std::string_view pattern, std::string_view sep = ", ") {
  // The results are matched by position to the INSERT column lists, so another order in kGruposNPS
  // would put the counts in the wrong columns without any error.
  std::string out;
  for (const contratos::GrupoNPS g : contratos::kGruposNPS) {
    if (!out.empty()) out += sep;
    out += fmt::format(fmt::runtime(pattern), NotaNoGrupo(g));
  }
  return out;
}

// The IF makes this PL/pgSQL, valid only inside a block such as ResumoScript's. As fatia is part
// of the key, one day of one product may have several rows, and a reader must sum them. A table
// just created here already has nz from the key list, so the ALTER runs only for an existing table
// that lacks it.
std::string Colunas() {
  return fmt::format(R"(CREATE TABLE IF NOT EXISTS uzonps_resumo_tabela (
    tabela text PRIMARY KEY,
    zona text NOT NULL
  );
  CREATE TABLE IF NOT EXISTS uzonps_resumo_dia (
    tabela text NOT NULL,
    dia date NOT NULL,
    fatia int NOT NULL,
    pedidos bigint NOT NULL DEFAULT 0,
    respondidos bigint NOT NULL DEFAULT 0,
    {},
    PRIMARY KEY (tabela, dia, fatia)
  );
  -- Only when missing: ALTER TABLE would lock the shared table even to do nothing.
  IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_attribute
                 WHERE attrelid = 'uzonps_resumo_dia'::regclass AND attname = 'nz') THEN
    ALTER TABLE uzonps_resumo_dia ADD COLUMN nz bigint NOT NULL DEFAULT 0;
  END IF;
  CREATE TABLE IF NOT EXISTS uzonps_resumo_inquilino (
    tabela text NOT NULL,
    mes date NOT NULL,
    inquilino_codigo text NOT NULL,
    detratores bigint NOT NULL DEFAULT 0,
    neutros bigint NOT NULL DEFAULT 0,
    promotores bigint NOT NULL DEFAULT 0,
    total bigint NOT NULL DEFAULT 0,
    PRIMARY KEY (tabela, mes, inquilino_codigo)
  );
)",
                     Notas("n{} bigint NOT NULL DEFAULT 0", ",\n    "));
}

// A statement trigger's function: the rows that `delta` gives (each with its sign, 1 for a
// row added and -1 for one taken away) are counted into the rollup with one upsert per day
// and one per tenant month, whatever the number of rows the statement changed. Keys whose
// counts cancel out (an update that changed nothing counted) are not written.
std::string FuncaoLote(std::string_view nome, std::string_view delta) {
  // One CASE per score column, carrying the row's sign: an added answer with nota 9 gives 1 in n9
  // and 0 in the other eleven, and a removed one gives -1 in n9.
  std::string casos;
  for (std::string_view k : kChavesNotas) {
    casos += fmt::format(", CASE WHEN {} THEN sinal ELSE 0 END", NotaIgual("nota", k));
  }
  // An answer counts under two days: its request's day takes pedidos and respondidos, its own day
  // takes the scores. A request made on Monday and answered on Wednesday with 9 adds 1 to Monday's
  // respondidos and 1 to Wednesday's n9, while Monday's pedidos cancel out (1 - 1). Days use the
  // trigger's argument, not the writer's TimeZone, so sessions in different zones count alike. A
  // delete may run on another backend than the insert did, so a single slot can go below zero;
  // only the sum over the slots is exact. A score that changes group leaves total at 0, hence the
  // HAVING on each group too.
  return fmt::format(
      R"(CREATE OR REPLACE FUNCTION {0}() RETURNS trigger LANGUAGE plpgsql AS $f$
  BEGIN
    INSERT INTO uzonps_resumo_dia AS r (tabela, dia, fatia, pedidos, respondidos, {2})
    SELECT TG_TABLE_NAME, dia, pg_backend_pid() % 8, sum(pedidos), sum(respondidos), {3}
    FROM (SELECT (pedido_criado_em AT TIME ZONE TG_ARGV[0])::date AS dia, sinal AS pedidos,
                 CASE WHEN status = 'respondido' AND valida THEN sinal ELSE 0 END AS respondidos,
                 {4}
          FROM ({1}) d
          UNION ALL
          SELECT (respondido_em AT TIME ZONE TG_ARGV[0])::date, 0, 0{5}
          FROM ({1}) d WHERE status = 'respondido' AND valida AND respondido_em IS NOT NULL) x
    GROUP BY dia
    HAVING sum(pedidos) <> 0 OR sum(respondidos) <> 0 OR {6}
    ON CONFLICT (tabela, dia, fatia) DO UPDATE
      SET pedidos = r.pedidos + EXCLUDED.pedidos, respondidos = r.respondidos + EXCLUDED.respondidos,
          {7};
    -- A survey request inserts a row that is no answer yet: nothing for the tenants' months.
    IF NOT EXISTS (SELECT 1 FROM ({1}) d
                   WHERE status = 'respondido' AND valida AND respondido_em IS NOT NULL) THEN
      RETURN NULL;
    END IF;
    INSERT INTO uzonps_resumo_inquilino AS r
      (tabela, mes, inquilino_codigo, detratores, neutros, promotores, total)
    SELECT TG_TABLE_NAME, date_trunc('month', respondido_em AT TIME ZONE TG_ARGV[0])::date,
           inquilino_codigo, {8}, sum(sinal)
    FROM ({1}) d WHERE status = 'respondido' AND valida AND respondido_em IS NOT NULL
    GROUP BY 2, 3
    HAVING sum(sinal) <> 0 OR {9}
    ON CONFLICT (tabela, mes, inquilino_codigo) DO UPDATE
      SET detratores = r.detratores + EXCLUDED.detratores, neutros = r.neutros + EXCLUDED.neutros,
          promotores = r.promotores + EXCLUDED.promotores, total = r.total + EXCLUDED.total;
    RETURN NULL;
  END $f$;
)",
      nome, delta, Notas("n{}"), Notas("sum(n{})"), Notas("0 AS n{}"), casos,
      Notas("sum(n{}) <> 0", " OR "), Notas("n{0} = r.n{0} + EXCLUDED.n{0}"),
      PorGrupo("sum(CASE WHEN {} THEN sinal ELSE 0 END)"),
      PorGrupo("sum(CASE WHEN {} THEN sinal ELSE 0 END) <> 0", " OR "));
}

// Both sides of the update's UNION ALL use this list, which keeps their columns aligned. A column
// that FuncaoLote starts to read must be added here.
constexpr std::string_view kColunasDelta =
    "status, valida, pedido_criado_em, respondido_em, nota, inquilino_codigo";

std::string Funcoes() {
  // novas and antigas are the transition tables named in ResumoScript's REFERENCING clauses, and
  // the names must agree. An update counts its new rows as 1 and its old ones as -1, so changing
  // nota from 6 to 9 takes 1 from n6 and adds 1 to n9.
  const std::string novas = fmt::format("SELECT 1 AS sinal, {} FROM novas", kColunasDelta);
  const std::string antigas = fmt::format("SELECT -1 AS sinal, {} FROM antigas", kColunasDelta);
  // The functions are shared by the product tables and tell them apart by TG_TABLE_NAME. TRUNCATE
  // has no transition tables in PostgreSQL, so its function deletes the table's counts instead of
  // subtracting rows.
  return FuncaoLote("uzonps_resumo_inserir", novas) +
         FuncaoLote("uzonps_resumo_alterar", novas + " UNION ALL " + antigas) +
         FuncaoLote("uzonps_resumo_apagar", antigas) +
         R"(CREATE OR REPLACE FUNCTION uzonps_resumo_esvaziar() RETURNS trigger LANGUAGE plpgsql AS $f$
  BEGIN
    DELETE FROM uzonps_resumo_dia WHERE tabela = TG_TABLE_NAME;
    DELETE FROM uzonps_resumo_inquilino WHERE tabela = TG_TABLE_NAME;
    RETURN NULL;
  END $f$;
)";
}

// Counts every row of table `t` into the rollup, in the session's time zone.
std::string Preencher(std::string_view t) {
  // Counts the same columns under the same conditions as FuncaoLote, but from whole groups of rows
  // instead of signed ones.
  std::string porNota;
  for (std::string_view k : kChavesNotas) {
    porNota += fmt::format(", count(*) FILTER (WHERE {})", NotaIgual("nota", k));
  }
  // The first branch of a UNION ALL names the columns, so these zeros carry the names n0 to nz
  // that the outer sums use. The second branch's counts fall under them by position.
  std::string zeros = Notas("0::int8 AS n{}");
  // A plain INSERT without ON CONFLICT: the table's old counts must be deleted first, or the
  // primary key fails the whole script. The outer GROUP BY merges a day's requests and answers
  // into one row, in slot 0. The casts to date use the session's TimeZone, the same zone the new
  // triggers get as their argument.
  return fmt::format(
      R"(INSERT INTO uzonps_resumo_dia (tabela, dia, fatia, pedidos, respondidos, {1})
      SELECT '{0}', dia, 0, sum(pedidos), sum(respondidos), {2} FROM (
        SELECT pedido_criado_em::date AS dia, count(*) AS pedidos,
               count(*) FILTER (WHERE status = 'respondido' AND valida) AS respondidos, {3}
        FROM {0} GROUP BY 1
        UNION ALL
        SELECT respondido_em::date, 0, 0{4}
        FROM {0} WHERE status = 'respondido' AND valida AND respondido_em IS NOT NULL GROUP BY 1
      ) x GROUP BY dia;
    INSERT INTO uzonps_resumo_inquilino
      (tabela, mes, inquilino_codigo, detratores, neutros, promotores, total)
      SELECT '{0}', date_trunc('month', respondido_em)::date, inquilino_codigo, {5}, count(*)
      FROM {0} WHERE status = 'respondido' AND valida AND respondido_em IS NOT NULL GROUP BY 2, 3;
)",
      t, Notas("n{}"), Notas("sum(n{})"), zeros, porNota, PorGrupo("count(*) FILTER (WHERE {})"));
}

}  // namespace

// The names are used both bare and as text compared with the catalog, so they must be plain
// lower-case identifiers. A missing file undoes only the inner block that creates the dictionary;
// the next EXISTS then sees whether it was made and picks the mapping. An existing configuration
// is not made again: ts_lexize makes PostgreSQL use its dictionary, and only a config_file_error
// switches the mapping to the one without it.
std::string ConfiguracaoBuscaScript() {
  // A synonym dictionary's output is final: its targets are the stems portuguese_stem gives the
  // other forms, and it looks words up after unaccent.
  return fmt::format(
      R"(  CREATE EXTENSION IF NOT EXISTS unaccent;
  IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_ts_config
                 WHERE cfgname = '{0}' AND cfgnamespace = current_schema()::regnamespace) THEN
    IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_ts_dict
                   WHERE dictname = '{1}' AND dictnamespace = current_schema()::regnamespace) THEN
      BEGIN
        CREATE TEXT SEARCH DICTIONARY {1} (TEMPLATE = pg_catalog.synonym, SYNONYMS = {2});
      EXCEPTION WHEN config_file_error THEN
        NULL;
      END;
    END IF;
    CREATE TEXT SEARCH CONFIGURATION {0} (COPY = pg_catalog.portuguese);
    IF EXISTS (SELECT 1 FROM pg_catalog.pg_ts_dict
               WHERE dictname = '{1}' AND dictnamespace = current_schema()::regnamespace) THEN
      ALTER TEXT SEARCH CONFIGURATION {0} ALTER MAPPING
        FOR asciiword, asciihword, hword_asciipart, word, hword, hword_part
        WITH unaccent, {1}, portuguese_stem;
    ELSE
      ALTER TEXT SEARCH CONFIGURATION {0} ALTER MAPPING
        FOR asciiword, asciihword, hword_asciipart, word, hword, hword_part
        WITH unaccent, portuguese_stem;
    END IF;
  END IF;
  -- A configuration made with the dictionary fails every to_tsvector, and so every comment
  -- written, once PostgreSQL loses the file (a new version's sharedir): it then goes on
  -- without it.
  IF EXISTS (SELECT 1 FROM pg_catalog.pg_ts_config_map m
             JOIN pg_catalog.pg_ts_config c ON c.oid = m.mapcfg
             JOIN pg_catalog.pg_ts_dict d ON d.oid = m.mapdict
             WHERE c.cfgname = '{0}' AND c.cfgnamespace = current_schema()::regnamespace
               AND d.dictname = '{1}') THEN
    BEGIN
      PERFORM ts_lexize('{1}'::regdictionary, 'a');
    EXCEPTION WHEN config_file_error THEN
      ALTER TEXT SEARCH CONFIGURATION {0} ALTER MAPPING
        FOR asciiword, asciihword, hword_asciipart, word, hword, hword_part
        WITH unaccent, portuguese_stem;
    END;
  END IF;
)",
      kConfiguracaoBusca, kDicionarioFormas, kArquivoFormas);
}

// The map has one row per token type and dictionary, which EXISTS reduces to a single true or
// false. A configuration that does not exist also gives false.
std::string ConfiguracaoComFormasSQL() {
  return fmt::format(
      "SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_ts_config_map m"
      " JOIN pg_catalog.pg_ts_config c ON c.oid = m.mapcfg"
      " JOIN pg_catalog.pg_ts_dict d ON d.oid = m.mapdict"
      " WHERE c.cfgname = '{}' AND c.cfgnamespace = current_schema()::regnamespace"
      " AND d.dictname = '{}')",
      kConfiguracaoBusca, kDicionarioFormas);
}

// The name is both an identifier and the text stored in tabela, which must equal TG_TABLE_NAME, so
// it has to be in lower case. The truncate trigger has no argument and matches in any zone: from a
// session in another zone the count is 1, below 4, and all four are made again. One missing
// trigger also causes a full recount, since the changes it would have counted are lost. The fill
// relies on READ COMMITTED, PostgreSQL's default, where each statement sees what was committed
// while the block waited for its locks.
std::string ResumoScript(std::string_view t) {
  // The triggers that take the zone are made through format and EXECUTE because CREATE TRIGGER
  // accepts only literal arguments; %L quotes the setting as one.
  return fmt::format(
      R"(DO $d$
BEGIN
  -- One session at a time changes the shared rollup objects; a second one waits here and then
  -- finds them made.
  PERFORM pg_advisory_xact_lock(hashtext('uzonps_resumo'));
{10}{1}  {2}
  {3}
  -- The triggers count days in the zone they were made in: made in another zone than this
  -- session's, they and the rollup are made again, so that the rollup stays exact in the
  -- zone its readers use.
  IF (SELECT count(*) FROM pg_catalog.pg_trigger
      WHERE tgrelid = '{0}'::regclass AND tgname IN ('{4}', '{5}', '{6}', '{8}')
        AND (tgnargs = 0 OR tgargs = {9})) < 4 THEN
    DROP TRIGGER IF EXISTS {4} ON {0};
    DROP TRIGGER IF EXISTS {5} ON {0};
    DROP TRIGGER IF EXISTS {6} ON {0};
    DROP TRIGGER IF EXISTS {8} ON {0};
    EXECUTE format('CREATE TRIGGER {4} AFTER INSERT ON {0} REFERENCING NEW TABLE AS novas'
                   ' FOR EACH STATEMENT EXECUTE FUNCTION uzonps_resumo_inserir(%L)',
                   current_setting('TimeZone'));
    EXECUTE format('CREATE TRIGGER {5} AFTER UPDATE ON {0}'
                   ' REFERENCING OLD TABLE AS antigas NEW TABLE AS novas'
                   ' FOR EACH STATEMENT EXECUTE FUNCTION uzonps_resumo_alterar(%L)',
                   current_setting('TimeZone'));
    EXECUTE format('CREATE TRIGGER {8} AFTER DELETE ON {0} REFERENCING OLD TABLE AS antigas'
                   ' FOR EACH STATEMENT EXECUTE FUNCTION uzonps_resumo_apagar(%L)',
                   current_setting('TimeZone'));
    CREATE TRIGGER {6} AFTER TRUNCATE ON {0} FOR EACH STATEMENT
      EXECUTE FUNCTION uzonps_resumo_esvaziar();
    -- The triggers now keep writers out until this transaction ends: the rows counted below
    -- and those the triggers will count are disjoint and together all of them.
    DELETE FROM uzonps_resumo_dia WHERE tabela = '{0}';
    DELETE FROM uzonps_resumo_inquilino WHERE tabela = '{0}';
    INSERT INTO uzonps_resumo_tabela (tabela, zona) VALUES ('{0}', current_setting('TimeZone'))
      ON CONFLICT (tabela) DO UPDATE SET zona = EXCLUDED.zona;
    {7}
  END IF;
END $d$;
)",
      t, IndicesPainelScript(t), Colunas(), Funcoes(), kTriggerInserir, kTriggerAlterar,
      kTriggerTruncar, Preencher(t), kTriggerApagar, kArgumentoZona, ConfiguracaoBuscaScript());
}

}  // namespace db
