#include "internal/db/store.hpp"

#include "internal/db/display_rules.hpp"
#include "internal/db/schema.hpp"

namespace db {

namespace {

// The statement that finds the user's row in `table` that is `linha` within `janela`: one
// of the two display rules, as the named checks and CheckPedido all send it.
pg::Statement ExisteSQL(const ProdutoTable& table, std::string_view linha, std::string_view janela,
                        std::string_view inquilino, std::string_view usuario) {
  std::string sql =
      "SELECT 1 FROM " + table.Name() + " WHERE inquilino_codigo=$1 AND usuario_codigo=$2 AND ";
  sql += linha;
  sql += " AND ";
  sql += janela;
  sql += " LIMIT 1";
  return {std::move(sql), {inquilino, usuario}};
}

pg::Statement RespostaRecenteSQL(const ProdutoTable& table, std::string_view inquilino,
                                 std::string_view usuario) {
  return ExisteSQL(table, kRespostaValida, kJanelaRespostaRecente, inquilino, usuario);
}

pg::Statement PedidoEmAbertoSQL(const ProdutoTable& table, std::string_view inquilino,
                                std::string_view usuario) {
  return ExisteSQL(table, kPedidoAberto, kJanelaPedidoRecente, inquilino, usuario);
}

// Whether that statement found a row; no row is false.
std::expected<bool, pg::Error> Existe(const pg::Row& row) {
  std::int64_t um = 0;
  auto ok = row.Scan(um);
  if (ok) return true;
  if (ok.error().Is(pg::ErrNoRows)) return false;
  return std::unexpected(ok.error());
}

std::expected<bool, pg::Error> Existe(pg::Pool& pool, const ctx::Context& c,
                                      const pg::Statement& stmt) {
  return Existe(pool.QueryRow(c, stmt.sql, stmt.params));
}

}  // namespace

Store NewStore(std::shared_ptr<pg::Pool> pool) { return Store(std::move(pool)); }

std::expected<ProdutoTable, pg::Error> Store::EnsureTableForProduto(
    const ctx::Context& c, std::string_view produtoNome) const {
  auto table = ProdutoTable::For(produtoNome);
  if (!table) return std::unexpected(table.error());
  if (auto ok = EnsureNPSTable(c, *pool_, table->Name()); !ok) return std::unexpected(ok.error());
  return *std::move(table);
}

std::expected<bool, pg::Error> Store::HasRespostaValidaRecente(
    const ctx::Context& c, const ProdutoTable& table, std::string_view inquilinoCodigo,
    std::string_view usuarioCodigo) const {
  return Existe(*pool_, c, RespostaRecenteSQL(table, inquilinoCodigo, usuarioCodigo));
}

std::expected<bool, pg::Error> Store::HasPedidoEmAbertoRecente(
    const ctx::Context& c, const ProdutoTable& table, std::string_view inquilinoCodigo,
    std::string_view usuarioCodigo) const {
  return Existe(*pool_, c, PedidoEmAbertoSQL(table, inquilinoCodigo, usuarioCodigo));
}

Store::Checks Store::CheckPedido(const ctx::Context& c, std::string_view produtoNome,
                                 std::string_view inquilinoCodigo,
                                 std::string_view usuarioCodigo) const {
  auto falha = [](const pg::Error& err) {
    return Checks{std::unexpected(err), std::unexpected(err), std::unexpected(err)};
  };
  auto table = ProdutoTable::For(produtoNome);
  if (!table) return falha(table.error());
  auto rows = EnsureNPSTableThen(c, *pool_, table->Name(),
                                 {RespostaRecenteSQL(*table, inquilinoCodigo, usuarioCodigo),
                                  PedidoEmAbertoSQL(*table, inquilinoCodigo, usuarioCodigo)});
  if (!rows) return falha(rows.error());
  return {*std::move(table), Existe((*rows)[0]), Existe((*rows)[1])};
}

std::expected<std::string, pg::Error> Store::CreatePedido(const ctx::Context& c,
                                                          const ProdutoTable& table,
                                                          const contratos::PedidoInput& in,
                                                          const Cliente& cliente) const {
  std::string sql = "INSERT INTO " + table.Name() +
                    " (produto_nome, inquilino_codigo, inquilino_nome, usuario_codigo,"
                    " usuario_nome, usuario_email, usuario_telefone, status, origem, user_agent,"
                    " ip_real, idioma) VALUES ($1, $2, $3, $4, $5, $6, $7, 'pedido',"
                    " 'widget_iframe', $8, $9, NULLIF($10, '')) RETURNING id";
  std::string id;
  auto ok = pool_
                ->QueryRow(c, sql,
                           {in.ProdutoNome, in.InquilinoCodigo, in.InquilinoNome, in.UsuarioCodigo,
                            in.UsuarioNome, in.UsuarioEmail, in.UsuarioTelefone, cliente.userAgent,
                            cliente.ip, in.Idioma})
                .Scan(id);
  if (!ok) return std::unexpected(ok.error());
  return id;
}

Store::DecisaoPedido Store::DecidePedido(const ctx::Context& c, const contratos::PedidoInput& in,
                                         const Cliente& cliente) const {
  using R = DecisaoPedido::Resultado;
  using E = DecisaoPedido::Etapa;
  auto falha = [](E etapa, const pg::Error& err) {
    return DecisaoPedido{.resultado = R::Falha, .etapa = etapa, .erro = err};
  };
  // The statements below run back to back; one connection for all of them.
  StorePin pin(*this);
  auto [table, respondeu, aberto] =
      CheckPedido(c, in.ProdutoNome, in.InquilinoCodigo, in.UsuarioCodigo);
  if (!table) {
    if (table.error().Is(ErrProdutoInvalido)) return {.resultado = R::ProdutoInvalido};
    return falha(E::Tabela, table.error());
  }
  if (!respondeu) return falha(E::RespostaRecente, respondeu.error());
  if (*respondeu) return {.resultado = R::RespostaRecente};
  if (!aberto) return falha(E::PedidoEmAberto, aberto.error());
  if (*aberto) return {.resultado = R::PedidoEmAberto};

  auto id = CreatePedido(c, *table, in, cliente);
  if (!id) return falha(E::Criacao, id.error());
  return {.resultado = R::PodeAbrir, .id = *std::move(id), .produto = table->Produto()};
}

std::expected<bool, pg::Error> Store::EnsureExistingTable(const ctx::Context& c,
                                                          const ProdutoTable& table) const {
  return EnsureExistingNPSTable(c, *pool_, table.Name());
}

std::expected<contratos::Registro, pg::Error> Store::GetRegistro(const ctx::Context& c,
                                                                 const ProdutoTable& table,
                                                                 std::string_view id) const {
  std::string sql =
      "SELECT id, produto_nome, status, nota, justificativa, pedido_criado_em,"
      " respondido_em, idioma FROM " +
      table.Name() + " WHERE id=$1";
  contratos::Registro reg;
  auto ok = pool_->QueryRow(c, sql, {id})
                .Scan(reg.ID, reg.ProdutoNome, reg.Status, reg.Nota, reg.Justificativa,
                      reg.PedidoCriadoEm, reg.RespondidoEm, reg.Idioma);
  if (!ok) return std::unexpected(ok.error());
  return reg;
}

std::expected<void, pg::Error> Store::PatchRegistro(const ctx::Context& c,
                                                    const ProdutoTable& table, std::string_view id,
                                                    const contratos::PatchInput& in) const {
  std::string sql = "UPDATE " + table.Name() +
                    " SET nota = COALESCE($2, nota),"
                    " justificativa = COALESCE($3, justificativa),"
                    " status = CASE WHEN $4 THEN 'respondido' ELSE status END,"
                    " respondido_em = CASE WHEN $4 THEN COALESCE(respondido_em, now())"
                    " ELSE respondido_em END,"
                    " atualizado_em = now() WHERE id=$1";
  return pool_->Exec(c, sql, {id, in.Nota, in.Justificativa, in.Finalizar});
}

}  // namespace db
