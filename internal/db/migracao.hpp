#pragma once
// The upgrade of the product tables, which runs at start-up before the server serves, so that
// no survey request ever changes an existing table or waits for its lock (see
// EnsureNPSTableThen in schema.hpp).
//
// Every product table of the current schema (a table named "nps_…" with the columns a product
// table was always made with) is brought up to date with UpgradeNPSTable: the columns, indexes,
// rollup and triggers a newer version added. Each attempt waits at most `espera` for a lock; an
// attempt that could not take one (a pg_dump or a long panel read holds the table) or lost a
// deadlock is tried again after `pausa`, up to `tentativas` times. Each table changed gives one
// INFO line "tabela_atualizada" (tabela, dur_ms, tentativas); each one still not up to date
// after its attempts gives one WARN line "tabela_nao_atualizada" (tabela, tentativas, err).
// Errors other than a lock are not tried again: the table is left as it was.
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/db/schema.hpp"
#include "lib/ctx/context.hpp"
#include "lib/ctx/stop_flag.hpp"
#include "lib/pg/error.hpp"
#include "lib/pg/pool.hpp"

namespace db {

struct OpcoesMigracao {
  int tentativas = 3;
  std::chrono::milliseconds espera = kEsperaTravaMigracao;  // lock_timeout of each attempt
  std::chrono::milliseconds pausa{2000};                    // between attempts on one table
  std::chrono::minutes prazo{10};  // per attempt: a table of 10 million rows takes about one
  bool avisar = true;              // log "tabela_nao_atualizada"
};

// Upgrades the product tables (all of them, or only `tabelas` when given) and gives those that
// are still not up to date. Fails only when the list of tables cannot be read. Stops early,
// giving what was left, when ctx ends.
std::expected<std::vector<std::string>, pg::Error> MigrarTabelas(
    const ctx::Context& ctx, pg::Pool& pool, const OpcoesMigracao& o,
    const std::optional<std::vector<std::string>>& tabelas = std::nullopt);

// The tables start-up could not upgrade, tried again in the background every `intervalo` (one
// attempt each, logging only the upgrades) until all are up to date or the object is destroyed.
// Until then a survey request for such a product answers at once with a database failure when
// the table lacks a column, and normally when it lacks only indexes or the panel's rollup.
class MigracaoAdiada {
 public:
  MigracaoAdiada(std::shared_ptr<pg::Pool> pool, std::vector<std::string> tabelas,
                 std::chrono::milliseconds intervalo);
  // Stops, cancelling an attempt in progress (which then leaves its table as it was).
  ~MigracaoAdiada();
  MigracaoAdiada(const MigracaoAdiada&) = delete;
  MigracaoAdiada& operator=(const MigracaoAdiada&) = delete;

 private:
  void Run();

  const std::shared_ptr<pg::Pool> pool_;
  std::vector<std::string> tabelas_;
  const std::chrono::milliseconds intervalo_;
  ctx::StopFlag parada_;
  std::jthread thread_;
};

}  // namespace db
