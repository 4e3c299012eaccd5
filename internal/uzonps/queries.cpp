/*
 * Builds and runs the SQL for survey requests and answers in one product's table. A table name
 * cannot be a bound parameter, so it is joined into the text, either after TableNameValido accepts
 * it or after it was derived here from a normalised product. The separate recency checks and
 * ChecarPedido use the same condition texts, so they decide alike. Failures come back as pg::Error
 * values.
 */
#include "internal/uzonps/queries.hpp"

#include "internal/db/schema.hpp"
#include "internal/uzonps/logging.hpp"

namespace uzonps {

namespace {

// Joined into the statement as it stands, so it must remain fixed text. The bound is inclusive,
// and a row whose respondido_em is NULL does not match, because the comparison is then not true.
constexpr std::string_view kRespostaRecente =
    "status='respondido' AND valida=true AND respondido_em >= now() - interval '45 days'";
constexpr std::string_view kPedidoEmAberto =
    "status='pedido' AND pedido_criado_em >= now() - interval '10 days'";

// The statement that finds the user's row in `table` that also meets `condicao`.
pg::Statement existeSQL(std::string_view table, std::string_view condicao,
                        std::string_view inquilino, std::string_view usuario) {
  // `table` is not checked here: the callers check it or derive it first. The values must keep
  // this order, tenant as $1 and user as $2.
  return {"SELECT 1 FROM " + std::string(table) +
              " WHERE inquilino_codigo=$1 AND usuario_codigo=$2 AND " + std::string(condicao) +
              " LIMIT 1",
          {inquilino, usuario}};
}

// Whether that statement found a row; no row is false.
std::expected<bool, pg::Error> existe(const pg::Row& row) {
  // The 1 that is read is thrown away; a successful Scan is the whole answer. Finding no row is a
  // normal false, and other errors go up to the caller.
  std::int64_t um = 0;
  auto ok = row.Scan(um);
  if (ok) return true;
  if (ok.error().Is(pg::ErrNoRows)) return false;
  return std::unexpected(ok.error());
}

std::expected<bool, pg::Error> existe(pg::Pool& pool, const ctx::Context& c, std::string_view table,
                                      std::string_view condicao, std::string_view inquilino,
                                      std::string_view usuario) {
  if (!db::TableNameValido(table)) return std::unexpected(ErrTabelaInvalida);
  auto stmt = existeSQL(table, condicao, inquilino, usuario);
  return existe(pool.QueryRow(c, stmt.sql, stmt.params));
}

}  // namespace

Store NewStore(std::shared_ptr<pg::Pool> pool) { return Store(std::move(pool)); }

std::expected<std::string, pg::Error> Store::EnsureTableForProduto(
    const ctx::Context& c, std::string_view produtoNome) const {
  auto produto = db::NormalizeProduto(produtoNome);
  // A name that does not normalise fails before the database is touched.
  if (!produto) return std::unexpected(produto.error());
  std::string table = db::TableNameForProduto(*produto);
  if (auto ok = db::EnsureNPSTable(c, *pool_, table); !ok) return std::unexpected(ok.error());
  return table;
}

std::expected<bool, pg::Error> Store::HasRespostaValidaRecente(
    const ctx::Context& c, std::string_view table, std::string_view inquilinoCodigo,
    std::string_view usuarioCodigo) const {
  return existe(*pool_, c, table, kRespostaRecente, inquilinoCodigo, usuarioCodigo);
}

std::expected<bool, pg::Error> Store::HasPedidoEmAbertoRecente(
    const ctx::Context& c, std::string_view table, std::string_view inquilinoCodigo,
    std::string_view usuarioCodigo) const {
  return existe(*pool_, c, table, kPedidoEmAberto, inquilinoCodigo, usuarioCodigo);
}

Store::Checagem Store::ChecarPedido(const ctx::Context& c, std::string_view produtoNome,
                                    std::string_view inquilinoCodigo,
                                    std::string_view usuarioCodigo) const {
  // Without a table neither check has a meaning, so one error fills all three results.
  auto falha = [](const pg::Error& err) {
    return Checagem{std::unexpected(err), std::unexpected(err), std::unexpected(err)};
  };
  auto produto = db::NormalizeProduto(produtoNome);
  if (!produto) return falha(produto.error());
  std::string table = db::TableNameForProduto(*produto);
  auto rows =
      db::EnsureNPSTableThen(c, *pool_, table,
                             {existeSQL(table, kRespostaRecente, inquilinoCodigo, usuarioCodigo),
                              existeSQL(table, kPedidoEmAberto, inquilinoCodigo, usuarioCodigo)});
  if (!rows) return falha(rows.error());
  // The indexes follow the order of the statements above: 0 is the recent answer, 1 the open
  // request. Changing one order without the other would exchange the two results.
  return {std::move(table), existe((*rows)[0]), existe((*rows)[1])};
}

std::expected<std::string, pg::Error> Store::CreatePedido(const ctx::Context& c,
                                                          std::string_view table,
                                                          const contratos::PedidoInput& in,
                                                          const http::Request& r) const {
  if (!db::TableNameValido(table)) return std::unexpected(ErrTabelaInvalida);
  // Ten parameters fill ten of the twelve columns; status and origem are literals between $7 and
  // $8. NULLIF stores an empty language as NULL.
  std::string sql = "INSERT INTO " + std::string(table) +
                    " (produto_nome, inquilino_codigo, inquilino_nome, usuario_codigo,"
                    " usuario_nome, usuario_email, usuario_telefone, status, origem, user_agent,"
                    " ip_real, idioma) VALUES ($1, $2, $3, $4, $5, $6, $7, 'pedido',"
                    " 'widget_iframe', $8, $9, NULLIF($10, '')) RETURNING id";
  std::string id;
  // Temporaries made for the parameters, such as the string from ipReal, live until the end of
  // this whole expression and so outlast both the query and Scan.
  auto ok = pool_
                ->QueryRow(c, sql,
                           {in.ProdutoNome, in.InquilinoCodigo, in.InquilinoNome, in.UsuarioCodigo,
                            in.UsuarioNome, in.UsuarioEmail, in.UsuarioTelefone,
                            r.headers.Get("User-Agent"), ipReal(r), in.Idioma})
                .Scan(id);
  if (!ok) return std::unexpected(ok.error());
  return id;
}

std::expected<contratos::Registro, pg::Error> Store::GetRegistro(const ctx::Context& c,
                                                                 std::string_view table,
                                                                 std::string_view id) const {
  if (!db::TableNameValido(table)) return std::unexpected(ErrTabelaInvalida);
  std::string sql =
      "SELECT id, produto_nome, status, nota, justificativa, pedido_criado_em,"
      " respondido_em, idioma FROM " +
      std::string(table) + " WHERE id=$1";
  contratos::Registro reg;
  // Scan fills its targets by position, so these eight must keep the order of the SELECT list.
  auto ok = pool_->QueryRow(c, sql, {id})
                .Scan(reg.ID, reg.ProdutoNome, reg.Status, reg.Nota, reg.Justificativa,
                      reg.PedidoCriadoEm, reg.RespondidoEm, reg.Idioma);
  if (!ok) return std::unexpected(ok.error());
  return reg;
}

std::expected<void, pg::Error> Store::PatchRegistro(const ctx::Context& c, std::string_view table,
                                                    std::string_view id,
                                                    const contratos::PatchInput& in) const {
  if (!db::TableNameValido(table)) return std::unexpected(ErrTabelaInvalida);
  // COALESCE keeps the stored value when a parameter is NULL, so a patch can replace a score or
  // comment but not set it back to NULL. With $4 false, status and respondido_em stay as they are,
  // so an answered record is not reopened. A repeated finalisation keeps the first instant:
  // finished at 10:00 and sent again at 10:05, respondido_em stays 10:00 while atualizado_em
  // becomes 10:05.
  std::string sql = "UPDATE " + std::string(table) +
                    " SET nota = COALESCE($2, nota),"
                    " justificativa = COALESCE($3, justificativa),"
                    " status = CASE WHEN $4 THEN 'respondido' ELSE status END,"
                    " respondido_em = CASE WHEN $4 THEN COALESCE(respondido_em, now())"
                    " ELSE respondido_em END,"
                    " atualizado_em = now() WHERE id=$1";
  return pool_->Exec(c, sql, {id, in.Nota, in.Justificativa, in.Finalizar});
}

// Reads no header itself: a forwarded address counts only if it was put in remote_addr earlier.
std::string ipReal(const http::Request& r) { return ipSomenteHost(r.remote_addr); }

}  // namespace uzonps
