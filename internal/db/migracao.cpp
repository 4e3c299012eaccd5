/*
 * Upgrades product tables one at a time and gives back the names of those still behind.
 * MigrarTabelas takes or reads the list and hands each table to Migrar, which repeats an attempt
 * only after a lock failure or deadlock. MigracaoAdiada feeds its leftover names through the same
 * function from its own thread, so its list shrinks until it is empty or the object is destroyed.
 */
#include "internal/db/migracao.hpp"

#include <algorithm>
#include <optional>

#include "internal/db/tabela_produto.hpp"
#include "lib/slog/logger.hpp"

namespace db {

namespace {

// Tables named like product tables that hold the columns every version made them with; another
// application's table that merely shares the prefix is left alone.
constexpr std::string_view kTabelasDeProduto = R"(SELECT c.relname::text FROM pg_catalog.pg_class c
WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'p')
  AND c.relname LIKE 'nps\_%'
  AND (SELECT count(*) FROM pg_catalog.pg_attribute a
       WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
         AND a.attname IN ('id', 'inquilino_codigo', 'status', 'pedido_criado_em')) = 4
ORDER BY c.relname)";

std::expected<std::vector<std::string>, pg::Error> ListarTabelas(const ctx::Context& ctx,
                                                                 pg::Pool& pool) {
  return NomesDeTabelas(pool.Query(ctx, kTabelasDeProduto, {}));
}

// A lock not taken within lock_timeout, or a deadlock the server broke: another attempt may
// find the table free.
bool OutraTentativa(const pg::Error& err) {
  return err.SQLState() == "55P03" || err.SQLState() == "40P01";
}

// False when ctx ended during the pause.
bool Pausar(const ctx::Context& ctx, std::chrono::milliseconds d) {
  const auto fim = std::chrono::steady_clock::now() + d;
  // Sleeps in slices of at most 50 ms so that the end of ctx is noticed soon: a 2000 ms pause is
  // about 40 slices, the last one cut to what remains.
  while (!ctx.Done() && std::chrono::steady_clock::now() < fim) {
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
        std::chrono::milliseconds(50), std::chrono::duration_cast<std::chrono::milliseconds>(
                                           fim - std::chrono::steady_clock::now())));
  }
  return !ctx.Done();
}

// One table: true when it is up to date (changed now or already).
bool Migrar(const ctx::Context& ctx, pg::Pool& pool, const std::string& tabela,
            const OpcoesMigracao& o) {
  const auto inicio = std::chrono::steady_clock::now();
  std::optional<pg::Error> erro;
  int tentativa = 0;
  while (tentativa < o.tentativas) {
    // The pause falls only between attempts: three attempts make two pauses. Leaving here keeps
    // tentativa at the number really made.
    if (tentativa > 0 && !Pausar(ctx, o.pausa)) break;
    ++tentativa;
    auto mudou = UpgradeNPSTable(ctx.WithTimeout(o.prazo), pool, tabela, o.espera);
    if (mudou) {
      // Success has two forms: true when the table was changed, which is logged, and false when it
      // was already up to date, which is not.
      if (*mudou) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - inicio)
                            .count();
        slog::Default()->Info("tabela_atualizada",
                              {slog::String("tabela", tabela), slog::Int("dur_ms", ms),
                               slog::Int("tentativas", tentativa)});
      }
      return true;
    }
    erro = mudou.error();
    if (!OutraTentativa(*erro)) break;
  }
  // Once ctx has ended the error may be just the cancellation, so nothing is logged, but the table
  // still counts as pending.
  if (o.avisar && erro && !ctx.Done()) {
    slog::Default()->Warn("tabela_nao_atualizada",
                          {slog::String("tabela", tabela), slog::Int("tentativas", tentativa),
                           slog::Err(erro->Message())});
  }
  return false;
}

}  // namespace

std::expected<std::vector<std::string>, pg::Error> MigrarTabelas(
    const ctx::Context& ctx, pg::Pool& pool, const OpcoesMigracao& o,
    const std::optional<std::vector<std::string>>& tabelas) {
  std::vector<std::string> todas;
  // A given but empty list upgrades nothing; only nullopt means every product table.
  if (tabelas) {
    todas = *tabelas;
  } else {
    auto lidas = ListarTabelas(ctx, pool);
    if (!lidas) return std::unexpected(lidas.error());
    todas = std::move(*lidas);
  }
  std::vector<std::string> pendentes;
  for (const std::string& t : todas) {
    // After ctx ends the remaining tables are added untried. A failure on one table does not keep
    // the next from its attempt.
    if (ctx.Done() || !Migrar(ctx, pool, t, o)) pendentes.push_back(t);
  }
  return pendentes;
}

MigracaoAdiada::MigracaoAdiada(std::shared_ptr<pg::Pool> pool, std::vector<std::string> tabelas,
                               std::chrono::milliseconds intervalo)
    : pool_(std::move(pool)),
      tabelas_(std::move(tabelas)),
      intervalo_(intervalo),
      thread_([this] { Run(); }) {}

// thread_ is the last member, so it is destroyed, and thereby joined, first, while the members Run
// uses still exist. Stop must precede that join, or it would wait until no table was left.
MigracaoAdiada::~MigracaoAdiada() { parada_.Stop(); }

void MigracaoAdiada::Run() {
  const OpcoesMigracao umaVez{.tentativas = 1, .avisar = false};
  while (!tabelas_.empty()) {
    if (!parada_.Wait(intervalo_)) return;
    // The list is copied into the optional argument, so tabelas_ can be replaced by the result:
    // with A, B and C pending and B upgraded, the next round tries A and C.
    auto pendentes = MigrarTabelas(parada_.Root(), *pool_, umaVez, tabelas_);
    if (pendentes) tabelas_ = std::move(*pendentes);
  }
}

}  // namespace db
