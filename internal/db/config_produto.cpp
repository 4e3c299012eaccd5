/*
 * Builds the SQL text for the per-product survey settings and runs none of it. One script creates
 * the table and the triggers that announce its changes; the other functions return either whole
 * queries or expressions to splice into a larger statement. The expressions take their arguments
 * as SQL fragments, such as a placeholder or a column, not as values to quote.
 */
#include "internal/db/config_produto.hpp"

#include <fmt/format.h>

#include "internal/contratos/config_produto.hpp"
#include "internal/db/recusas_gatilhos.hpp"

namespace db {

namespace {

// Feeds both the column defaults and the fallbacks of PrazoSQL, so a product without a row gets
// the same windows as a row left at its defaults.
const contratos::ConfigProduto kPadrao{};

// The period of the draw, over a row `c`: the whole number of answer windows since the epoch.
std::string PeriodoSQL(std::string_view c) {
  return fmt::format("floor(extract(epoch FROM now()) / ({}.janela_resposta_dias * 86400))::int8",
                     c);
}

std::string PrazoSQL(std::string_view coluna, std::int64_t padrao,
                     std::optional<std::string_view> p) {
  if (!p) return fmt::format("interval '{} days'", padrao);
  // The scalar subquery yields NULL when the product has no row, and coalesce then puts the
  // default in its place.
  return fmt::format(
      "(coalesce((SELECT {} FROM {} WHERE produto = {}::text), {}) * interval '1 day')", coluna,
      kTabelaConfigProduto, *p, padrao);
}

}  // namespace

// The advisory lock lasts until the transaction ends, so concurrent runs take turns only if the
// whole script is one transaction. Existing columns keep the defaults they were created with. A
// changed key notifies both the new and the old product; TRUNCATE has no row to name and sends an
// empty object.
std::string ConfigProdutoScript() {
  return fmt::format(
      R"(SELECT pg_advisory_xact_lock(hashtext('{0}'));
CREATE TABLE IF NOT EXISTS {0} (
  produto text PRIMARY KEY,
  pausado boolean NOT NULL DEFAULT false,
  janela_resposta_dias int NOT NULL DEFAULT {2} CHECK (janela_resposta_dias BETWEEN 1 AND {5}),
  janela_pedido_dias int NOT NULL DEFAULT {3} CHECK (janela_pedido_dias BETWEEN 1 AND {5}),
  amostra_percentual int NOT NULL DEFAULT {4} CHECK (amostra_percentual BETWEEN 0 AND 100),
  atualizado_em timestamptz NOT NULL DEFAULT now()
);
ALTER TABLE {0} ADD COLUMN IF NOT EXISTS
  escala text NOT NULL DEFAULT '{6}' CHECK (escala IN ('{6}', '{7}'));
CREATE OR REPLACE FUNCTION uzonps_config_produto_avisar() RETURNS trigger LANGUAGE plpgsql AS $f$
  BEGIN
    IF TG_OP = 'TRUNCATE' THEN
      PERFORM pg_notify('{1}', '{{}}');
    ELSIF TG_OP = 'DELETE' THEN
      PERFORM pg_notify('{1}', json_build_object('c', OLD.produto)::text);
    ELSE
      PERFORM pg_notify('{1}', json_build_object('c', NEW.produto)::text);
      IF TG_OP = 'UPDATE' AND OLD.produto <> NEW.produto THEN
        PERFORM pg_notify('{1}', json_build_object('c', OLD.produto)::text);
      END IF;
    END IF;
    RETURN NULL;
  END $f$;
DO $r$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_trigger
                 WHERE tgrelid = '{0}'::regclass AND tgname = 'uzonps_config_produto_linhas') THEN
    CREATE TRIGGER uzonps_config_produto_linhas AFTER INSERT OR UPDATE OR DELETE ON {0}
      FOR EACH ROW EXECUTE FUNCTION uzonps_config_produto_avisar();
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_trigger
                 WHERE tgrelid = '{0}'::regclass AND tgname = 'uzonps_config_produto_truncar') THEN
    CREATE TRIGGER uzonps_config_produto_truncar AFTER TRUNCATE ON {0}
      FOR EACH STATEMENT EXECUTE FUNCTION uzonps_config_produto_avisar();
  END IF;
END $r$;
)",
      kTabelaConfigProduto, kCanalRecusas, kPadrao.JanelaRespostaDias, kPadrao.JanelaPedidoDias,
      kPadrao.AmostraPercentual, contratos::kJanelaMaximaDias, contratos::kEscala1a10,
      contratos::kEscala0a10);
}

std::string ProdutosConfiguradosSQL() {
  return fmt::format("SELECT coalesce(string_agg(produto, ','), '') FROM {}", kTabelaConfigProduto);
}

std::string PrazoRespostaSQL(std::optional<std::string_view> p) {
  return PrazoSQL("janela_resposta_dias", kPadrao.JanelaRespostaDias, p);
}

std::string PrazoPedidoSQL(std::optional<std::string_view> p) {
  return PrazoSQL("janela_pedido_dias", kPadrao.JanelaPedidoDias, p);
}

std::string ForaDaPesquisaSQL(std::string_view c, std::string_view p, std::string_view inq,
                              std::string_view usu) {
  // The draw is a hash, so a person's result holds for a whole period. The tenant's length keeps
  // "ab" + "c" apart from "a" + "bc".
  const std::string sorteio = fmt::format(
      "(('x' || left(encode(sha256(convert_to(concat_ws('|', {0}::text, {1},"
      " octet_length({2}::text), {2}::text || {3}::text), 'UTF8')), 'hex'), 8))::bit(32)::int8"
      " % 10000)",
      p, PeriodoSQL(c), inq, usu);
  // The draw runs from 0 to 9999: at 25 percent, 2500 and above stay out; at 0, everyone does.
  return fmt::format(
      "({0}.pausado OR ({0}.amostra_percentual < 100 AND {1} >= {0}.amostra_percentual * 100))", c,
      sorteio);
}

std::string EscalaSQL() {
  return fmt::format("SELECT coalesce((SELECT escala FROM {} WHERE produto = $1), '{}')",
                     kTabelaConfigProduto, contratos::kEscala1a10);
}

// The third column is the microseconds left until the next period, when the draw changes; it is 0
// without a row. The second is false while paused, so the two refusals never coincide.
std::string ConfigDecisaoSQL() {
  // The LEFT JOIN gives one row with or without settings; without, nothing refuses.
  return fmt::format(
      "SELECT coalesce(c.pausado, false), coalesce(NOT c.pausado AND {1}, false),"
      " coalesce(((({2} + 1) * c.janela_resposta_dias * 86400 - extract(epoch FROM now()))"
      " * 1000000)::int8, 0)"
      " FROM (SELECT 1) um LEFT JOIN {0} c ON c.produto = $1::text",
      kTabelaConfigProduto, ForaDaPesquisaSQL("c", "$1", "$2", "$3"), PeriodoSQL("c"));
}

}  // namespace db
