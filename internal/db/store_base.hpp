#pragma once
// What every capability's store holds: a share of the process's one connection pool, which cmd
// makes at start-up and builds each store over. The pool's own header stays out of the stores'
// headers, so a handler that includes its store sees no pool.
//
// Every call takes the request's context and is bounded by it (see lib/pg/conn.hpp). Outside a
// StorePin each call leases a connection for itself; inside one, every call of the thread runs
// on the pin's connection. Shared by all request threads: a store holds only the pool, which is
// thread-safe.
//
// A store built with a db::Leitura (leitura.hpp) makes its reads through Leitor, which gives the
// standby's pool while the standby may serve them; what it writes stays on pool_, the primary.
#include <chrono>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "internal/db/produto.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"

namespace pg {
class Pool;
class Pin;
}  // namespace pg

namespace db {

class Leitura;

class StoreBase {
 public:
  explicit StoreBase(std::shared_ptr<pg::Pool> pool, std::shared_ptr<const Leitura> leitura = {})
      : pool_(std::move(pool)), leitura_(std::move(leitura)) {}

  // The readiness probe's question: "SELECT 1" on a pooled connection within
  // kReadyTimeout of c. Fails when the server does not answer in time, refuses or has gone,
  // or when every connection stays busy all that time: in each case a survey request would
  // fail or wait as long.
  static constexpr std::chrono::seconds kReadyTimeout{1};
  std::expected<void, pg::Error> CheckReady(const ctx::Context& c) const;

  // For a request that names a product but must not create its table: whether the product
  // has one, from the catalogs alone (EnsureExistingNPSTable); nothing is created or changed.
  std::expected<bool, pg::Error> EnsureExistingTable(const ctx::Context& c,
                                                     const ProdutoTable& table) const;
  // Products that have a table in the current schema, by table name ("nps_" taken off): the
  // product list of the panel's pages and of the results API.
  std::expected<std::vector<std::string>, pg::Error> ListarProdutos(const ctx::Context& c) const;

 protected:
  friend class StorePin;
  // The pool a read of `tabelas` goes to (none: the catalog only): the standby's or pool_.
  pg::Pool& Leitor(std::span<const ProdutoTable> tabelas = {}) const;
  pg::Pool& Leitor(const ProdutoTable& tabela) const { return Leitor(std::span(&tabela, 1)); }
  std::shared_ptr<pg::Pool> pool_;
  std::shared_ptr<const Leitura> leitura_;
};

// While it lives, every store call of this thread runs on one connection of `store`'s pool
// (of the standby's, when the store reads there now), leased at the first call and given back
// when the pin ends; pins nest.
class StorePin {
 public:
  explicit StorePin(const StoreBase& store);
  StorePin(const StorePin&) = delete;
  StorePin& operator=(const StorePin&) = delete;
  ~StorePin();

 private:
  std::unique_ptr<pg::Pin> pin_;
};

}  // namespace db
