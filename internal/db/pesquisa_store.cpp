#include "internal/db/pesquisa_store.hpp"

#include <fmt/format.h>

#include "internal/contratos/config_produto.hpp"
#include "internal/db/config_produto.hpp"
#include "internal/db/recusas_gatilhos.hpp"
#include "internal/db/recusas_store.hpp"
#include "internal/db/schema.hpp"
#include "internal/db/tabela_produto.hpp"
#include "internal/db/uuid.hpp"
#include "lib/pg/pool.hpp"

namespace db {

namespace {

// The query that finds the user's row in `table` that is `linha` within `janela`: one of the
// two display rules. `inq`, `usu` and `p` are the placeholders of the tenant and user codes and
// the normalised product, so that the named checks and the guard of the decision's insert are
// the same text.
std::string ExisteSQL(const ProdutoTable& table, std::string_view linha, std::string_view janela,
                      std::string_view inq, std::string_view usu) {
  return fmt::format(
      "SELECT 1 FROM {} WHERE inquilino_codigo={} AND usuario_codigo={} AND {} AND {} LIMIT 1",
      table.Name(), inq, usu, linha, janela);
}

std::string RespostaRecente(const ProdutoTable& table, std::string_view inq, std::string_view usu,
                            std::optional<std::string_view> p) {
  return ExisteSQL(table, kRespostaValida, JanelaRespostaRecente(p).Condicao(), inq, usu);
}

std::string PedidoEmAberto(const ProdutoTable& table, std::string_view inq, std::string_view usu,
                           std::optional<std::string_view> p) {
  return ExisteSQL(table, kPedidoAberto, JanelaPedidoRecente(p).Condicao(), inq, usu);
}

// The product paused, or the user outside its sample: the guard's third condition.
std::string ForaDaPesquisa(std::string_view inq, std::string_view usu, std::string_view p) {
  return fmt::format("SELECT 1 FROM {} c WHERE c.produto = {}::text AND {}", kTabelaConfigProduto,
                     p, ForaDaPesquisaSQL("c", p, inq, usu));
}

// How a decision knows the product's windows, pause and sample: read in its own statements
// from the settings (exact with or without the refusals' memory), or known from the memory to
// be the defaults (the plain batch, with literal windows).
enum class Config { Ler, Padrao };

std::optional<std::string_view> Produto(Config cfg, std::string_view placeholder) {
  if (cfg == Config::Ler) return placeholder;
  return std::nullopt;
}

// A check as a statement over $1 and $2 ($3 the product, when it reads the settings): the
// user's latest row that is `linha` within `janela`, giving how long it keeps refusing
// (Janela::Restante), which is how long the refusal lasts; no row, no refusal. The partial
// index serves the order.
pg::Statement ChecagemSQL(const ProdutoTable& table, std::string_view linha, const Janela& janela,
                          std::string_view inquilino, std::string_view usuario, Config cfg) {
  pg::Statement stmt{
      fmt::format("SELECT {} FROM {} WHERE inquilino_codigo=$1 AND usuario_codigo=$2 AND {}"
                  " AND {} ORDER BY {} DESC LIMIT 1",
                  janela.Restante(), table.Name(), linha, janela.Condicao(), janela.coluna),
      {inquilino, usuario}};
  if (cfg == Config::Ler) stmt.params.emplace_back(table.Produto());
  return stmt;
}

pg::Statement RespostaRecenteSQL(const ProdutoTable& table, std::string_view inquilino,
                                 std::string_view usuario, Config cfg = Config::Ler) {
  return ChecagemSQL(table, kRespostaValida, JanelaRespostaRecente(Produto(cfg, "$3")), inquilino,
                     usuario, cfg);
}

pg::Statement PedidoEmAbertoSQL(const ProdutoTable& table, std::string_view inquilino,
                                std::string_view usuario, Config cfg = Config::Ler) {
  return ChecagemSQL(table, kPedidoAberto, JanelaPedidoRecente(Produto(cfg, "$3")), inquilino,
                     usuario, cfg);
}

// Waits for this user's turn on this product: a transaction-scoped advisory lock on a hash of
// the table and both codes. The key is length-prefixed so that no two (tenant, user) pairs
// give the same text; two pairs whose hashes collide only take turns, and decide the same.
pg::Statement VezSQL(const ProdutoTable& table, std::string_view inquilino,
                     std::string_view usuario) {
  return {"SELECT 1 FROM pg_advisory_xact_lock(hashtextextended($1, 0))",
          {fmt::format("{}|{}|{}{}", table.Name(), inquilino.size(), inquilino, usuario)}};
}

// The survey request's row: VALUES for the plain insert, or a SELECT whose `guard` (a WHERE
// clause over $2 and $4, the tenant and user codes, and, when it reads the settings, $11, the
// normalised product) decides whether it happens.
pg::Statement InsertPedidoSQL(const ProdutoTable& table, const contratos::PedidoInput& in,
                              const Cliente& cliente, std::string_view guard,
                              Config cfg = Config::Padrao) {
  const bool guarded = !guard.empty();
  std::string sql = fmt::format(
      "INSERT INTO {} (produto_nome, inquilino_codigo, inquilino_nome, usuario_codigo,"
      " usuario_nome, usuario_email, usuario_telefone, status, origem, user_agent, ip_real,"
      " idioma) {}$1, $2, $3, $4, $5, $6, $7, 'pedido', 'widget_iframe', $8, $9,"
      " NULLIF($10, ''){}{} RETURNING id",
      table.Name(), guarded ? "SELECT " : "VALUES (", guarded ? "" : ")", guard);
  pg::Statement stmt{
      std::move(sql),
      {in.ProdutoNome, in.InquilinoCodigo, in.InquilinoNome, in.UsuarioCodigo, in.UsuarioNome,
       in.UsuarioEmail, in.UsuarioTelefone, cliente.userAgent, cliente.ip, in.Idioma}};
  if (guarded && cfg == Config::Ler) stmt.params.emplace_back(table.Produto());
  return stmt;
}

// How long the refusal a check found lasts, in microseconds; nothing when it found none.
std::expected<std::optional<std::int64_t>, pg::Error> Restante(const pg::Row& row) {
  std::int64_t us = 0;
  auto ok = row.Scan(us);
  if (ok) return us;
  if (ok.error().Is(pg::ErrNoRows)) return std::nullopt;
  return std::unexpected(ok.error());
}

// Whether that statement found a row; no row is false.
std::expected<bool, pg::Error> Existe(const pg::Row& row) {
  auto r = Restante(row);
  if (!r) return std::unexpected(r.error());
  return r->has_value();
}

std::expected<bool, pg::Error> Existe(pg::Pool& pool, const ctx::Context& c,
                                      const pg::Statement& stmt) {
  return Existe(pool.QueryRow(c, stmt.sql, stmt.params));
}

// The products a ProdutosConfiguradosSQL row lists.
std::vector<std::string> Separar(std::string_view lista) {
  std::vector<std::string> out;
  while (!lista.empty()) {
    const std::size_t fim = std::min(lista.find(','), lista.size());
    out.emplace_back(lista.substr(0, fim));
    lista.remove_prefix(std::min(fim + 1, lista.size()));
  }
  return out;
}

// A paused product's refusal is kept this long at most; a change of its settings ends it at
// once on every instance.
constexpr std::chrono::microseconds kLembrarPausa = std::chrono::hours(24);

PesquisaStore::DecisaoPedido::Resultado ResultadoDe(MotivoRecusa m) {
  using R = PesquisaStore::DecisaoPedido::Resultado;
  switch (m) {
    case MotivoRecusa::RespostaRecente:
      return R::RespostaRecente;
    case MotivoRecusa::PedidoEmAberto:
      return R::PedidoEmAberto;
    case MotivoRecusa::Pausado:
      return R::Pausado;
    case MotivoRecusa::Amostra:
      break;
  }
  return R::Amostra;
}

}  // namespace

std::expected<ProdutoTable, pg::Error> PesquisaStore::EnsureTableForProduto(
    const ctx::Context& c, std::string_view produtoNome) const {
  auto table = ProdutoTable::For(produtoNome);
  if (!table) return std::unexpected(table.error());
  if (auto ok = EnsureNPSTable(c, *pool_, table->Name()); !ok) return std::unexpected(ok.error());
  return *std::move(table);
}

std::expected<bool, pg::Error> PesquisaStore::HasRespostaValidaRecente(
    const ctx::Context& c, const ProdutoTable& table, std::string_view inquilinoCodigo,
    std::string_view usuarioCodigo) const {
  return Existe(*pool_, c, RespostaRecenteSQL(table, inquilinoCodigo, usuarioCodigo));
}

std::expected<bool, pg::Error> PesquisaStore::HasPedidoEmAbertoRecente(
    const ctx::Context& c, const ProdutoTable& table, std::string_view inquilinoCodigo,
    std::string_view usuarioCodigo) const {
  return Existe(*pool_, c, PedidoEmAbertoSQL(table, inquilinoCodigo, usuarioCodigo));
}

std::expected<std::string, pg::Error> PesquisaStore::CreatePedido(const ctx::Context& c,
                                                                  const ProdutoTable& table,
                                                                  const contratos::PedidoInput& in,
                                                                  const Cliente& cliente) const {
  const pg::Statement insert = InsertPedidoSQL(table, in, cliente, "");
  std::string id;
  if (auto ok = pool_->QueryRow(c, insert.sql, insert.params).Scan(id); !ok) {
    return std::unexpected(ok.error());
  }
  return id;
}

PesquisaStore::DecisaoPedido PesquisaStore::DecidePedido(const ctx::Context& c,
                                                         const contratos::PedidoInput& in,
                                                         const Cliente& cliente) const {
  using R = DecisaoPedido::Resultado;
  using E = DecisaoPedido::Etapa;
  auto falha = [](E etapa, const pg::Error& err) {
    return DecisaoPedido{.resultado = R::Falha, .etapa = etapa, .erro = err};
  };
  auto table = ProdutoTable::For(in.ProdutoNome);
  if (!table) return {.resultado = R::ProdutoInvalido};
  const std::string_view inq = in.InquilinoCodigo;
  const std::string_view usu = in.UsuarioCodigo;
  RecusaLembrada lembrada(recusas_.get(), table->Name(), inq, usu);
  if (auto m = lembrada.Find()) return {.resultado = ResultadoDe(*m), .daMemoria = true};

  // One batch, run by PostgreSQL as one transaction (a pipeline up to its sync point is one):
  // the user's turn, the product's settings, then both rules, then the insert that only
  // happens when nothing refuses.
  // A client that hangs up while its request waits for the user's turn cancels the batch, so
  // nothing of it stays.
  // The turn is a transaction-scoped lock on the user alone, so simultaneous requests of the
  // same user (on any instance, through a transaction pooler too) take turns while other users
  // and the table's readers and writers wait for nothing. Each statement after the lock takes
  // a new snapshot, so it sees the row the previous holder committed; the insert's guard reads
  // the settings again for the same reason.
  // A product the memory knows to have no settings gets the plain batch.
  const Config cfg =
      recusas_ && recusas_->ConfiguracaoDe(table->Produto()) == MemoriaRecusas::Configuracao::Padrao
          ? Config::Padrao
          : Config::Ler;
  const bool ler = cfg == Config::Ler;
  std::string guard = fmt::format(" WHERE NOT EXISTS ({}) AND NOT EXISTS ({})",
                                  RespostaRecente(*table, "$2", "$4", Produto(cfg, "$11")),
                                  PedidoEmAberto(*table, "$2", "$4", Produto(cfg, "$11")));
  if (ler) guard += fmt::format(" AND NOT EXISTS ({})", ForaDaPesquisa("$2", "$4", "$11"));
  std::vector<pg::Statement> batch{VezSQL(*table, inq, usu)};
  if (ler) batch.push_back({ConfigDecisaoSQL(), {table->Produto(), inq, usu}});
  const std::size_t kResposta = batch.size(), kAberto = kResposta + 1, kInsert = kResposta + 2;
  batch.push_back(RespostaRecenteSQL(*table, inq, usu, cfg));
  batch.push_back(PedidoEmAbertoSQL(*table, inq, usu, cfg));
  batch.push_back(InsertPedidoSQL(*table, in, cliente, guard, cfg));
  const std::size_t kGatilhos = batch.size();
  if (lembrada.Active()) batch.push_back({GatilhosRecusasSQL(table->Name()), {}});
  // The first decision after the memory is on learns which products have settings.
  const MemoriaRecusas::LoadTicket carga =
      ler && recusas_ ? recusas_->TakeLoad() : MemoriaRecusas::LoadTicket{};
  const std::size_t kCarga = batch.size();
  if (carga.valido) batch.push_back({ProdutosConfiguradosSQL(), {}});
  auto rows = EnsureNPSTableThen(c, *pool_, table->Name(), std::move(batch));
  if (!rows) return falha(E::Tabela, rows.error());
  // Only a table that announces its changes (recusas_gatilhos.hpp) has refusals kept.
  bool avisada = false;
  std::optional<pg::Error> depois;  // a failure after the insert, which it undid
  if (lembrada.Active() && rows->size() > kGatilhos) {
    if (auto ran = (*rows)[kGatilhos].Ran(); !ran) depois = ran.error();
    if (!(*rows)[kGatilhos].Scan(avisada)) avisada = false;
  }
  if (!avisada) lembrada.Skip();
  if (carga.valido && rows->size() > kCarga) {
    std::string lista;
    if (auto ok = (*rows)[kCarga].Scan(lista); ok) {
      recusas_->StoreConfigurados(carga, Separar(lista));
    } else if (!depois) {
      depois = ok.error();
    }
  }
  std::int64_t vez = 0;
  if (auto ok = (*rows)[0].Scan(vez); !ok) return falha(E::Vez, ok.error());
  bool pausado = false, foraDaAmostra = false;
  std::int64_t restanteAmostra = 0;
  if (ler) {
    if (auto ok = (*rows)[1].Scan(pausado, foraDaAmostra, restanteAmostra); !ok) {
      return falha(E::Configuracao, ok.error());
    }
  }
  if (pausado) {
    // Until the settings change, which every instance hears.
    lembrada.Store(MotivoRecusa::Pausado, kLembrarPausa.count());
    return {.resultado = R::Pausado};
  }
  auto respondeu = Restante((*rows)[kResposta]);
  if (!respondeu) return falha(E::RespostaRecente, respondeu.error());
  if (*respondeu) {
    lembrada.Store(MotivoRecusa::RespostaRecente, **respondeu);
    return {.resultado = R::RespostaRecente};
  }
  auto emAberto = Restante((*rows)[kAberto]);
  if (!emAberto) return falha(E::PedidoEmAberto, emAberto.error());
  if (*emAberto) {
    lembrada.Store(MotivoRecusa::PedidoEmAberto, **emAberto);
    return {.resultado = R::PedidoEmAberto};
  }
  if (foraDaAmostra) {
    lembrada.Store(MotivoRecusa::Amostra, restanteAmostra);
    return {.resultado = R::Amostra};
  }
  std::string id;
  auto ok = (*rows)[kInsert].Scan(id);
  // Only an answer that landed between the checks and the insert (a late finish of an older
  // request) can stop the insert after both checks passed: the user has answered. (A change
  // of settings meanwhile can too; the next request, after its notice, reads them.)
  if (!ok && ok.error().Is(pg::ErrNoRows)) return {.resultado = R::RespostaRecente};
  if (!ok) return falha(E::Criacao, ok.error());
  if (depois) return falha(E::Criacao, *depois);
  return {.resultado = R::PodeAbrir, .id = std::move(id), .produto = table->Produto()};
}

std::expected<std::string, pg::Error> PesquisaStore::GetEscala(const ctx::Context& c,
                                                               const ProdutoTable& table) const {
  std::string escala;
  auto ok = pool_->QueryRow(c, EscalaSQL(), {table.Produto()}).Scan(escala);
  if (!ok) return std::unexpected(ok.error());
  return escala;
}

std::expected<contratos::Registro, pg::Error> PesquisaStore::GetRegistro(
    const ctx::Context& c, const ProdutoTable& table, std::string_view id) const {
  if (!IsUUID(id)) return std::unexpected(pg::ErrNoRows);
  const std::string sql =
      fmt::format("SELECT {} FROM {} WHERE id=$1", kColunasRegistro, table.Name());
  contratos::Registro reg;
  auto ok = pool_->QueryRow(c, sql, {id})
                .Scan(reg.ID, reg.ProdutoNome, reg.Status, reg.Nota, reg.Justificativa,
                      reg.PedidoCriadoEm, reg.RespondidoEm, reg.Idioma);
  if (!ok) return std::unexpected(ok.error());
  return reg;
}

std::expected<void, pg::Error> PesquisaStore::PatchRegistro(const ctx::Context& c,
                                                            const ProdutoTable& table,
                                                            std::string_view id,
                                                            const contratos::PatchInput& in) const {
  if (!IsUUID(id)) return {};
  const pg::Statement stmt = PatchStatement(table, id, in, *destinos_);
  auto ok = pool_->Exec(c, stmt.sql, stmt.params);
  if (ok && in.Finalizar) EsquecerRecusaDoRegistro(c, *pool_, recusas_.get(), table, id);
  return ok;
}

}  // namespace db
