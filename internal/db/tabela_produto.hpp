#pragma once
// The product table, in one place: its columns, its seven indexes and the conditions they
// cover, and the statements that change its rows other than a survey request's insert (the
// answer update, which writes the webhook events it causes, and the anonymisation). The
// schema (schema.hpp), the rollup (resumo.hpp) and the stores build their statements from
// these, for a table name that TableNameValido (produto.hpp) accepted.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/contratos/patch.hpp"
#include "internal/db/config_produto.hpp"
#include "internal/db/produto.hpp"
#include "internal/db/webhook_outbox.hpp"
#include "lib/pg/error.hpp"
#include "lib/pg/rows.hpp"
#include "lib/pg/statement.hpp"

namespace db {

// --- the rows the survey's display rule looks at -------------------------------------------
//
// Written once: the survey's checks select them with these conditions, and the two partial
// indexes below are built over the same conditions, so that the planner can answer each check
// from its index alone.

// An answer that counts: the 45-day rule looks only at these, and so does the answer index.
inline constexpr std::string_view kRespostaValida = "status='respondido' AND valida=true";
// A request still waiting for its answer: the 10-day rule and the open-request index.
inline constexpr std::string_view kPedidoAberto = "status='pedido'";

// Over a row of pg_constraint: the score CHECK of a table made before the 0-10 scale.
inline constexpr std::string_view kCheckNotaAntigo =
    "pg_get_constraintdef(oid) = 'CHECK (((nota >= 1) AND (nota <= 10)))'";

// The windows of the two rules, by the database's clock: a row counts while its `coluna` is
// within `prazo` of now(). They depend on now() and so cannot be part of an index's condition.
// Each product has its own (config_produto.hpp): `prazo` reads them from its settings.
struct Janela {
  std::string_view coluna;
  std::string prazo;

  // The check's condition.
  std::string Condicao() const { return std::string(coluna) + " >= now() - " + prazo; }
  // How long, in whole microseconds, the row still counts (the instant it leaves the window
  // less now()), as an int8.
  std::string Restante() const {
    return "(extract(epoch FROM " + std::string(coluna) + " + " + prazo +
           " - now()) * 1000000)::int8";
  }
};
// The windows of the product whose normalised name is `p` (a placeholder), read from its
// settings; with no `p`, the defaults, as literals (a product known to have no settings).
inline Janela JanelaRespostaRecente(std::optional<std::string_view> p) {
  return {"respondido_em", PrazoRespostaSQL(p)};
}
inline Janela JanelaPedidoRecente(std::optional<std::string_view> p) {
  return {"pedido_criado_em", PrazoPedidoSQL(p)};
}

// --- the table and its indexes ---------------------------------------------------------------

// CREATE TABLE IF NOT EXISTS with every column, the ADD COLUMN IF NOT EXISTS of the four
// columns added since (usuario_codigo, produto_nome, ip_real, idioma), and the display rule's
// two indexes, one statement a line.
std::string TabelaScript(std::string_view table);

// The display rule's indexes, as written (RespRecenteIndex) and as PostgreSQL stores them,
// cut to 63 bytes (the catalog probe asks for the stored name).
std::string RespRecenteIndex(std::string_view table);
std::string PedidoAbertoIndex(std::string_view table);
std::string NomeArmazenado(std::string name);

// The name of one of the reports' indexes: `prefix` followed by the table name, or, when that
// exceeds the server's 63 bytes, a cut of it followed by "_" and eight hex digits of a hash of
// the whole table name, so that two long products never share an index name.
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
// before stemming, the word forms the stemmer leaves apart joined by the shipped synonym
// dictionary when PostgreSQL has its file, Portuguese stop words left out. Made in the
// current schema, before the comment index (resumo.hpp).
inline constexpr std::string_view kConfiguracaoBusca = "uzonps_busca_pt";
// The synonym dictionary and its file, kArquivoFormas.syn in PostgreSQL's
// $(pg_config --sharedir)/tsearch_data (packaging/tsearch_data/ here).
inline constexpr std::string_view kDicionarioFormas = "uzonps_formas_pt";
inline constexpr std::string_view kArquivoFormas = "uzonps_formas_pt";
// The comment index of earlier versions, over a configuration without the dictionary: the
// upgrade drops it once the current one is built.
std::string IndiceComentariosAntigo(std::string_view table);
// The rows IndiceComentarios covers; a query must say it to use the index.
inline constexpr std::string_view kComentariosValidos =
    "status='respondido' AND valida=true AND justificativa IS NOT NULL";

// The reports' five CREATE INDEX IF NOT EXISTS statements and the drop of the earlier comment
// index, each starting a line of its own indented by two spaces, for the rollup's script
// (resumo.hpp), which makes kConfiguracaoBusca first.
std::string IndicesPainelScript(std::string_view table);

// --- the product tables of a schema ------------------------------------------------------

// The names a catalog query of tables gives (its one text column) that TableNameValido
// accepts, in the query's order; the query's failure as it came.
std::expected<std::vector<std::string>, pg::Error> NomesDeTabelas(
    std::expected<pg::Rows, pg::Error> rows);

// --- column lists --------------------------------------------------------------------------

// The record a survey form shows (contratos::Registro), in its fields' order.
inline constexpr std::string_view kColunasRegistro =
    "id, produto_nome, status, nota, justificativa, pedido_criado_em, respondido_em, idioma";
// Every column of a row, as a person's export gives it (contratos::RegistroPessoal).
inline constexpr std::string_view kColunasPessoais =
    "id, produto_nome, inquilino_codigo, inquilino_nome, usuario_codigo, usuario_nome,"
    " usuario_email, usuario_telefone, status, pedido_criado_em, respondido_em, atualizado_em,"
    " nota, justificativa, valida, origem, user_agent, ip_real";

// --- the statements that change rows -------------------------------------------------------

// The answer update (score and comment when present, the finish flag, atualizado_em) of the
// record `id`, which also writes the events it causes: "resposta.finalizada" when the record
// is first finished, "resposta.atualizada" when the score or comment of a finished record
// changes, each with one delivery per destination whose filter it passes (webhook_outbox.hpp).
// No destination passing writes no event; an id that matches no row writes nothing. Without a
// destination for the table's product it is the plain update.
pg::Statement PatchStatement(const ProdutoTable& table, std::string_view id,
                             const contratos::PatchInput& in,
                             const std::vector<FiltroDestino>& destinos);

// The destinations of `destinos` that take events of `produto`, as the jsonb array of
// {"nome", "detratores", "inquilinos"} that the event statements read.
std::string DestinosJSON(const std::vector<FiltroDestino>& destinos, std::string_view produto);

// The tenant's current NPS in `table` as an int expression (NULL without answers): the
// valid answers of the last 90 days of the tenant of the row `linha` (an alias with id,
// inquilino_codigo, status, valida, nota and respondido_em), the row itself counted as it
// stands in `linha` rather than as the statement's snapshot saw it.
std::string NPSInquilinoSQL(std::string_view table, std::string_view linha);

// What anonymising a row means (dados_pessoais.hpp): the personal columns cleared, and
// justificativa too when asked.
inline constexpr std::string_view kNomeAnonimizado = "anonimizado";

// $1 tenant code, $2 user code, $3 e-mail; an absent criterion matches nothing.
inline constexpr std::string_view kDoTitular =
    "(($1::text IS NOT NULL AND $2::text IS NOT NULL AND inquilino_codigo = $1"
    " AND usuario_codigo = $2) OR ($3::text IS NOT NULL AND lower(usuario_email) = lower($3)))";

// Anonymising a person's rows and their webhook events takes two statements, in this order,
// in one transaction: the events are written by the answer update under the lock of their
// record's row, and an event committed while the first statement waited for that lock is
// visible only to a statement that starts after it.
//
// The first locks every row of the person in `table` (the answer update's lock, taken first
// as it does) and anonymises those that still hold personal data; gives the count of rows
// changed and the ids of all the person's rows, comma-separated. Parameters: those of
// kDoTitular.
std::string AnonimizarTitularSQL(std::string_view table, bool justificativa);
// Run first, the follow-up notes on the person's rows of `table` ($4 its name) that quote
// the name, e-mail or telephone a row of theirs holds (any of them of 3 characters or more,
// matched without regard to case and not inside a longer word or number), with each
// quotation replaced by kDadoRemovido; locks the person's rows as the first statement does.
// Gives the count of notes changed. Parameters: those of kDoTitular, and $4.
std::string AnonimizarNotasTitularSQL(std::string_view table);
inline constexpr std::string_view kDadoRemovido = "[dado removido]";

// The second anonymises the events of one table ($3 its name) that still hold a copy of the
// person's data, whatever their rows' state: those about the rows the first gave ($4, that
// text), and those that carry the person's tenant and user codes ($1, $2, either NULL when
// the person was named by e-mail). Gives their count.
std::string AnonimizarEventosTitularSQL(bool justificativa);

// One retention batch ($1 the id to start after, or NULL; $2 the most rows looked at; $3 the
// age in days): anonymises the rows among them whose last activity is older and that still
// hold personal data, skipping rows other sessions hold locked. Gives the last id looked at
// and the count of rows changed.
std::string AnonimizarLoteSQL(std::string_view table);
// The events about anonymised rows of `table` ($1 its name) that still hold the name, or a
// comment their row no longer has, anonymised like the rows; gives their count. Run after the
// batches that anonymised the rows, in statements of their own, for the reason above.
std::string AnonimizarEventosAnonimizadosSQL(std::string_view table);

}  // namespace db
