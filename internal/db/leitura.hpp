#pragma once
// Where the heavy reads go (the panel's reports, the explorer, the tenant pages, the export and
// the results API): a hot standby (DATABASE_URL_LEITURA) while it answers and has replayed the
// primary's WAL to within the allowed lag, else the primary. A thread of its own looks at the
// standby once per interval, so a read never waits for that look, and logs each change once.
//
// The standby is read-only and replays the primary's tables some time after they were made: a
// read that names a product table the standby did not have at its last look goes to the
// primary, and so does every read while the rollup's tables or the text search configuration
// are missing there. Nothing is ever created on the standby.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>

#include "internal/db/produto.hpp"
#include "lib/ctx/stop_flag.hpp"

namespace pg {
class Pool;
}  // namespace pg

namespace db {

struct OpcoesLeitura {
  // Past this lag the reads go to the primary.
  std::chrono::milliseconds atrasoMaximo{std::chrono::seconds(5)};
  std::chrono::milliseconds intervalo{std::chrono::seconds(1)};
};

class Leitura {
 public:
  // Starts the thread that looks at `replica`; until its first look, reads go to `primario`.
  Leitura(std::shared_ptr<pg::Pool> primario, std::shared_ptr<pg::Pool> replica,
          OpcoesLeitura opcoes);
  Leitura(const Leitura&) = delete;
  Leitura& operator=(const Leitura&) = delete;
  // Stops the thread (its look in progress is cancelled).
  ~Leitura();

  // The pool for a read of `tabelas` (none: the catalog only). When it is the standby's, the
  // lag is noted in this thread's RegistroLeitura, if one lives.
  pg::Pool& Para(std::span<const ProdutoTable> tabelas) const;

  // The state of the last look, for the metrics.
  bool NaReplica() const { return naReplica_.load(); }
  double AtrasoSegundos() const { return atrasoSegundos_.load(); }

 private:
  void Observar();

  std::shared_ptr<pg::Pool> primario_;
  std::shared_ptr<pg::Pool> replica_;
  const OpcoesLeitura opcoes_;
  std::atomic<bool> naReplica_{false};
  std::atomic<double> atrasoSegundos_{0};
  mutable std::mutex mu_;
  std::shared_ptr<const std::set<std::string>> tabelas_;  // product tables of the last look
  ctx::StopFlag parar_;
  std::jthread observador_;
};

// While it lives, notes for this thread whether a read went to the standby and how far behind
// it was then: what an answer says about where its figures came from. Registries nest; the
// innermost one is noted.
class RegistroLeitura {
 public:
  RegistroLeitura();
  RegistroLeitura(const RegistroLeitura&) = delete;
  RegistroLeitura& operator=(const RegistroLeitura&) = delete;
  ~RegistroLeitura();

  // The standby's lag in seconds at the first read that went there, or none.
  std::optional<double> Atraso() const { return atraso_; }
  // The innermost registry's Atraso on this thread; none without one.
  static std::optional<double> DestaThread();

 private:
  friend class Leitura;
  static thread_local RegistroLeitura* atual_;
  RegistroLeitura* anterior_;
  std::optional<double> atraso_;
};

}  // namespace db
