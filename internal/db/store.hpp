#pragma once
// Store: the one door to PostgreSQL. It owns the connection pool and offers what the handlers
// need, each operation named after what it decides or reads; no caller sees a pool or SQL.
// Product tables go in as ProdutoTable values (produto.hpp), so every table name in statement
// text comes from a normalised product; every other value goes as a bound parameter.
//
// Every call takes the request's context and is bounded by it (see lib/pg/conn.hpp). Outside
// a StorePin each call leases a connection for itself; inside one, every call of the thread
// runs on the pin's connection. Shared by all request threads: it holds only the pool, which
// is thread-safe.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/contratos/analise.hpp"
#include "internal/contratos/painel.hpp"
#include "internal/contratos/patch.hpp"
#include "internal/contratos/pedido.hpp"
#include "internal/contratos/registro.hpp"
#include "internal/db/produto.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"
#include "lib/pg/pool.hpp"

namespace db {

// What a survey request records about the browser that sent it.
struct Cliente {
  std::string userAgent;
  std::string ip;  // the bare client address, or empty
};

class Store {
 public:
  explicit Store(std::shared_ptr<pg::Pool> pool) : pool_(std::move(pool)) {}

  // --- survey ------------------------------------------------------------------------------

  // Normalises the product, makes sure its table exists (EnsureNPSTable), and gives it.
  std::expected<ProdutoTable, pg::Error> EnsureTableForProduto(const ctx::Context& c,
                                                               std::string_view produtoNome) const;
  // A valid answer from the last 45 days (database clock) for this tenant and user code.
  std::expected<bool, pg::Error> HasRespostaValidaRecente(const ctx::Context& c,
                                                          const ProdutoTable& table,
                                                          std::string_view inquilinoCodigo,
                                                          std::string_view usuarioCodigo) const;
  // An unanswered request from the last 10 days (database clock) for this tenant and user.
  std::expected<bool, pg::Error> HasPedidoEmAbertoRecente(const ctx::Context& c,
                                                          const ProdutoTable& table,
                                                          std::string_view inquilinoCodigo,
                                                          std::string_view usuarioCodigo) const;
  // Records a survey request with the browser's User-Agent and client address; gives its id.
  std::expected<std::string, pg::Error> CreatePedido(const ctx::Context& c,
                                                     const ProdutoTable& table,
                                                     const contratos::PedidoInput& in,
                                                     const Cliente& cliente) const;

  // The decision on a valid survey request, exact under any concurrency: of simultaneous
  // requests of one tenant and user for one product, on any number of instances, one opens a
  // survey and the others are refused by the rules. When the product's table is complete it
  // costs one round trip: the table probe, the user's turn (a transaction-scoped lock on that
  // user alone), both checks (the statements of HasRespostaValidaRecente and
  // HasPedidoEmAbertoRecente) and an insert guarded by the same two rules go together, and
  // PostgreSQL runs them as one transaction, so a request cut short (its client gone, its
  // deadline passed) leaves nothing behind. A new or incomplete table is made as
  // EnsureTableForProduto makes it, and the batch runs again when it could not run before.
  struct DecisaoPedido {
    enum class Resultado { PodeAbrir, RespostaRecente, PedidoEmAberto, ProdutoInvalido, Falha };
    // The step a Falha failed in: the table, the wait for the user's turn, a check, the insert.
    enum class Etapa { Tabela, Vez, RespostaRecente, PedidoEmAberto, Criacao };

    Resultado resultado{};
    std::string id{};       // PodeAbrir: the new request's id
    std::string produto{};  // PodeAbrir: the normalised product
    Etapa etapa = Etapa::Tabela;
    std::optional<pg::Error> erro{};  // Falha: the database's error
  };
  DecisaoPedido DecidePedido(const ctx::Context& c, const contratos::PedidoInput& in,
                             const Cliente& cliente) const;

  // For a request that names a product but must not create its table: false, creating
  // nothing, when the product has no table; completes one that lacks a column or an index
  // (EnsureExistingNPSTable), and gives true.
  std::expected<bool, pg::Error> EnsureExistingTable(const ctx::Context& c,
                                                     const ProdutoTable& table) const;
  // The record with this id; pg::ErrNoRows when there is none, also for an id that is no
  // UUID (IsUUID), which is never sent to the database.
  std::expected<contratos::Registro, pg::Error> GetRegistro(const ctx::Context& c,
                                                            const ProdutoTable& table,
                                                            std::string_view id) const;
  // Applies an answer update; an id that matches no row is not an error, nor is an id that
  // is no UUID, which changes nothing and is never sent to the database.
  std::expected<void, pg::Error> PatchRegistro(const ctx::Context& c, const ProdutoTable& table,
                                               std::string_view id,
                                               const contratos::PatchInput& in) const;

  // --- operations --------------------------------------------------------------------------

  // The readiness probe's question: "SELECT 1" on a pooled connection within
  // kReadyTimeout of c. Fails when the server does not answer in time, refuses or has gone,
  // or when every connection stays busy all that time: in each case a survey request would
  // fail or wait as long.
  static constexpr std::chrono::seconds kReadyTimeout{1};
  std::expected<void, pg::Error> CheckReady(const ctx::Context& c) const;

  // --- panel -------------------------------------------------------------------------------

  // Makes the product table, with what the panel's reports read, exist for a panel view
  // (EnsurePainelNPSTable). Bounded by ten minutes and the hang-up of c's client, not by c's
  // deadline: adding the rollup to a large existing table takes longer than a request may,
  // and would otherwise be rolled back and started again on every view.
  std::expected<void, pg::Error> EnsurePainelNPSTable(const ctx::Context& c,
                                                      const ProdutoTable& table) const;
  // Products that have a table in the current schema, by table name ("nps_" taken off).
  std::expected<std::vector<std::string>, pg::Error> ListarProdutos(const ctx::Context& c) const;
  // One row per month with answers, from the start of the month `meses` months ago.
  std::expected<std::vector<contratos::NPSMensal>, pg::Error> NPSMesAMes(const ctx::Context& c,
                                                                         const ProdutoTable& tabela,
                                                                         std::int64_t meses) const;
  // One page of valid answers, newest first.
  std::expected<std::vector<contratos::RespostaPainel>, pg::Error> ListarRespostas(
      const ctx::Context& c, const ProdutoTable& tabela,
      contratos::ListarRespostasFiltro filtro) const;

  // --- analysis and export -----------------------------------------------------------------
  //
  // Without a tenant filter these read the rollup the product table's triggers keep (see
  // resumo.hpp) when it counts days in the session's own time zone, and otherwise, or for one
  // tenant, the product table through its indexes. Either way the results are the same:
  // windows that do not begin or end on a day boundary are completed from the table.

  // The headline windows for a period that starts `meses` months before the current month.
  std::expected<contratos::ResumoAnalise, pg::Error> ResumoAnalise(
      const ctx::Context& c, const ProdutoTable& tabela, std::int64_t meses,
      const std::optional<std::string>& inquilino) const;
  // Every month of the period, oldest first, also those without requests or answers.
  std::expected<std::vector<contratos::MesAnalise>, pg::Error> MesesAnalise(
      const ctx::Context& c, const ProdutoTable& tabela, std::int64_t meses,
      const std::optional<std::string>& inquilino) const;
  // Tenants with at least 3 answers in the period, lowest NPS first (then more answers
  // first, then by code), at most `limite` of them.
  std::expected<std::vector<contratos::InquilinoRisco>, pg::Error> InquilinosEmRisco(
      const ctx::Context& c, const ProdutoTable& tabela, std::int64_t meses,
      const std::optional<std::string>& inquilino, std::int64_t limite) const;
  // Whether the table's rollup counts days in this session's time zone.
  std::expected<bool, pg::Error> ResumoNaZonaDaSessao(const ctx::Context& c,
                                                      const ProdutoTable& tabela) const;
  // Reads every answer that `filtro` selects, newest first (then by id, descending), in
  // chunks of `lote` rows, each chunk one indexed query that continues after the last row of
  // the previous one. `contexto` gives the context of each chunk's query, so that a long
  // export is bounded per read rather than as a whole. `linha` gets each row and may stop the
  // export by returning false. Answers without respondido_em come last (none when a date
  // bound is set).
  std::expected<void, pg::Error> LerRespostasCSV(
      const std::function<ctx::Context()>& contexto, const ProdutoTable& tabela,
      const contratos::FiltroCSV& filtro, std::int64_t lote,
      const std::function<bool(const contratos::RespostaCSV&)>& linha) const;

 private:
  friend class StorePin;
  std::shared_ptr<pg::Pool> pool_;
};

Store NewStore(std::shared_ptr<pg::Pool> pool);

// While it lives, every Store call of this thread runs on one connection of `store`'s pool,
// leased at the first call and given back when the pin ends; pins nest.
class StorePin {
 public:
  explicit StorePin(const Store& store) : pin_(*store.pool_) {}

 private:
  pg::Pin pin_;
};

}  // namespace db
