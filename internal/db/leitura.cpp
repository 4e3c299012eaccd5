/*
 * Chooses the pool for each heavy read without waiting on a database. One background thread runs
 * Observar, which queries the standby, then publishes the table names under the mutex and the lag
 * and verdict as atomics. Para reads that state, falls back to the primary when the verdict is
 * negative or a table is unknown, and otherwise notes the lag in the calling thread's innermost
 * registry.
 */
#include "internal/db/leitura.hpp"

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "internal/db/tabela_produto.hpp"
#include "lib/pg/pool.hpp"
#include "lib/slog/logger.hpp"

namespace db {

namespace {

// The lag is 0 while the standby has replayed all it received: on a quiet primary the last
// replayed commit grows old without the standby falling behind.
constexpr std::string_view kOlhar =
    "SELECT pg_catalog.pg_is_in_recovery(),"
    " COALESCE(CASE WHEN pg_catalog.pg_last_wal_receive_lsn()"
    " IS NOT DISTINCT FROM pg_catalog.pg_last_wal_replay_lsn() THEN 0"
    " ELSE (EXTRACT(EPOCH FROM pg_catalog.clock_timestamp()"
    " - pg_catalog.pg_last_xact_replay_timestamp()) * 1000)::int8 END, 0),"
    " to_regclass('uzonps_resumo_tabela') IS NOT NULL"
    " AND EXISTS (SELECT 1 FROM pg_catalog.pg_ts_config WHERE cfgname = $1)";

constexpr std::string_view kTabelas =
    "SELECT tablename FROM pg_catalog.pg_tables"
    " WHERE schemaname=current_schema() AND tablename LIKE 'nps_%'";

std::string FormatSegundos(double s) { return fmt::format("{:.3f}", s); }

}  // namespace

thread_local RegistroLeitura* RegistroLeitura::atual_ = nullptr;

// anterior_ takes the outer registry before atual_ is overwritten, so the registries of a thread
// form a stack. They must end in reverse order of creation, on the thread that made them, or
// atual_ would point to a dead one.
RegistroLeitura::RegistroLeitura() : anterior_(atual_) { atual_ = this; }

RegistroLeitura::~RegistroLeitura() { atual_ = anterior_; }

std::optional<double> RegistroLeitura::DestaThread() {
  return atual_ ? atual_->atraso_ : std::nullopt;
}

Leitura::Leitura(std::shared_ptr<pg::Pool> primario, std::shared_ptr<pg::Pool> replica,
                 OpcoesLeitura opcoes)
    : primario_(std::move(primario)),
      replica_(std::move(replica)),
      opcoes_(opcoes),
      tabelas_(std::make_shared<const std::set<std::string>>()),
      observador_([this] { Observar(); }) {}

// Observar leaves its loop only through parar_, so Stop comes first; assigning an empty jthread
// then joins the thread while the other members still live.
Leitura::~Leitura() {
  parar_.Stop();
  observador_ = {};
}

pg::Pool& Leitura::Para(std::span<const ProdutoTable> tabelas) const {
  if (!naReplica_.load()) return *primario_;
  std::shared_ptr<const std::set<std::string>> conhecidas;
  {
    // Only the pointer is copied under the lock: the copy keeps this set alive while Observar
    // swaps in another.
    const std::lock_guard lock(mu_);
    conhecidas = tabelas_;
  }
  for (const ProdutoTable& t : tabelas) {
    if (!conhecidas->contains(t.Name())) return *primario_;
  }
  if (RegistroLeitura* r = RegistroLeitura::atual_; r && !r->atraso_) {
    r->atraso_ = atrasoSegundos_.load();
  }
  return *replica_;
}

void Leitura::Observar() {
  // No outcome is called "inicio", so the first look is always logged. An empty novo further down
  // means the standby may serve.
  std::string motivo = "inicio";
  do {
    const ctx::Context c = parar_.Root().WithTimeout(std::chrono::seconds(1));
    bool recuperando = false;
    std::int64_t atrasoMs = 0;
    bool completa = false;
    std::string novo;
    std::string erro;
    auto ok =
        replica_->QueryRow(c, kOlhar, {kConfiguracaoBusca}).Scan(recuperando, atrasoMs, completa);
    auto tabelas = std::make_shared<std::set<std::string>>();
    if (ok && recuperando && completa) {
      auto rows = replica_->Query(c, kTabelas);
      if (rows) {
        while (rows->Next()) {
          std::string nome;
          if (rows->Scan(nome)) tabelas->insert(std::move(nome));
        }
        // Next also ends the loop on a failure; without this check a list cut short would pass for
        // the whole one.
        if (auto fim = rows->Err(); !fim) ok = std::unexpected(fim.error());
      } else {
        ok = std::unexpected(rows.error());
      }
    }
    // Stopping cancels the look, and that error must not be logged as a standby out of reach.
    if (parar_.Stopped()) break;
    if (!ok) {
      novo = "replica_fora";
      erro = ok.error().Message();
    } else if (!recuperando) {
      novo = "nao_e_replica";
    } else if (!completa) {
      novo = "replica_incompleta";
    } else if (std::chrono::milliseconds(atrasoMs) > opcoes_.atrasoMaximo) {
      novo = "replica_atrasada";
    }
    {
      // The tables go in before the flag, so a reader that sees this look's true finds its tables
      // too.
      const std::lock_guard lock(mu_);
      tabelas_ = std::move(tabelas);
    }
    // -1 stands for a lag not known, after a failed look or on a server not in recovery; 1500 ms
    // becomes 1.5.
    atrasoSegundos_.store(ok && recuperando ? static_cast<double>(atrasoMs) / 1000.0 : -1.0);
    naReplica_.store(novo.empty());
    if (novo != motivo) {
      const double atraso = static_cast<double>(atrasoMs) / 1000.0;
      if (novo.empty()) {
        slog::Default()->Info("leitura_na_replica",
                              {slog::String("atraso_s", FormatSegundos(atraso))});
      } else if (erro.empty()) {
        slog::Default()->Warn(
            "leitura_no_primario",
            {slog::String("motivo", novo), slog::String("atraso_s", FormatSegundos(atraso))});
      } else {
        slog::Default()->Warn("leitura_no_primario",
                              {slog::String("motivo", novo), slog::Err(erro)});
      }
      motivo = novo;
    }
  } while (parar_.Wait(opcoes_.intervalo));
}

}  // namespace db
