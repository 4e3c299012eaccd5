/*
 * Runs a background thread that anonymises old answers and deletes old audit records, on one
 * instance at a time. Each thread opens its own connection and tries for a session advisory lock;
 * the winner makes one pass per interval, in batches with pauses between them, and the others try
 * again later. The lock lives as long as the connection, so leaving the inner loop, which drops
 * the connection, is also what gives up the lead. Waits and database calls hang from parada_, so
 * stopping it ends them.
 */
#include "internal/db/retencao.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "internal/db/auditoria.hpp"
#include "internal/db/dados_pessoais.hpp"
#include "lib/pg/conn.hpp"
#include "lib/slog/logger.hpp"

namespace db {

namespace {

using namespace std::chrono_literals;

// The advisory lock every instance's job competes for, in the two-key space, which no
// single-key lock (such as the survey's per-user ones, keyed by a 64-bit hash) can meet.
constexpr std::int32_t kTravaClasse = 7291;
constexpr std::int32_t kTravaObjeto = 1;
// Limits one connection attempt or one database call, not a whole pass.
constexpr auto kPrazo = 30s;
// Used through std::min with the interval: an interval of 10 seconds retries after 10, one of an
// hour after 30.
constexpr std::chrono::milliseconds kAposErro = 30s;

void LogErro(const pg::Error& e) {
  slog::Default()->Error("erro na retencao", {slog::Err(e.Message())});
}

}  // namespace

// The thread may run before the constructor ends and uses opcoes_ and parada_ at once, so both
// must be declared before thread_ in the class.
Retencao::Retencao(Opcoes o) : opcoes_(std::move(o)), thread_([this] { Run(); }) {}

// Members are destroyed after this body, so Run has been told to stop by the time thread_ goes
// away.
Retencao::~Retencao() { parada_.Stop(); }

// Returns how many records were deleted, or -1 when the job was stopped during a pause, which Run
// takes as the order to end.
std::expected<std::int64_t, pg::Error> Retencao::ApagarAuditoria(pg::Conn& conn) {
  const ctx::Context& parada = parada_.Root();
  const auto inicio = std::chrono::steady_clock::now();
  std::int64_t apagados = 0;
  for (;;) {
    auto lote =
        ApagarAtosAntigos(parada.WithTimeout(kPrazo), conn, opcoes_.diasAuditoria, opcoes_.faixa);
    // No instance has made the trail yet.
    if (!lote && lote.error().SQLState() == "42P01") break;
    if (!lote) return std::unexpected(lote.error());
    apagados += *lote;
    // A short batch is the last one: with a faixa of 500, 1200 old records go as 500, 500 and 200.
    // An exact multiple costs one more batch, which finds nothing.
    if (*lote < opcoes_.faixa) break;
    if (!parada_.Wait(opcoes_.pausa)) return -1;
  }
  if (apagados > 0) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - inicio)
                        .count();
    slog::Default()->Info("retencao_auditoria_concluida",
                          {slog::Int("atos", apagados), slog::Int("dur_ms", ms)});
  }
  return apagados;
}

void Retencao::Run() {
  const ctx::Context& parada = parada_.Root();
  for (;;) {
    if (parada_.Stopped()) return;
    auto conn = pg::Conn::Connect(parada.WithTimeout(kPrazo), opcoes_.banco);
    if (!conn) {
      // A call cut off by the stop is not logged as an error; the wait that follows then ends the
      // thread.
      if (!parada.Done()) LogErro(conn.error());
      if (!parada_.Wait(std::min<std::chrono::milliseconds>(kAposErro, opcoes_.intervalo))) return;
      continue;
    }
    bool lider = false;
    // The try returns at once instead of queueing, so an instance that loses sleeps one interval
    // and asks again on a new connection.
    if (auto ok = (*conn)
                      ->QueryRow(parada.WithTimeout(kPrazo),
                                 "SELECT pg_try_advisory_lock($1::int4, $2::int4)",
                                 {kTravaClasse, kTravaObjeto})
                      .Scan(lider);
        !ok) {
      if (!parada.Done()) LogErro(ok.error());
      if (!parada_.Wait(std::min<std::chrono::milliseconds>(kAposErro, opcoes_.intervalo))) return;
      continue;
    }
    if (!lider) {
      if (!parada_.Wait(opcoes_.intervalo)) return;
      continue;
    }
    // Leader while this connection lives: passes until one fails or the job stops.
    for (;;) {
      // A connection the server ended while it sat idle (a restart) is replaced quietly.
      if (!(*conn)->HealthyWhileIdle()) break;
      const auto inicio = std::chrono::steady_clock::now();
      std::int64_t anonimizados = 0;
      std::optional<pg::Error> erro;
      // Starts as an empty list, not an error, so with dias at 0 or less no table is visited and
      // the pass goes on to the audit records.
      std::expected<std::vector<std::string>, pg::Error> tabelas;
      if (opcoes_.dias > 0) tabelas = TabelasDeProduto(parada.WithTimeout(kPrazo), **conn);
      if (!tabelas) erro = tabelas.error();
      for (const std::string& t : tabelas ? *tabelas : std::vector<std::string>{}) {
        std::optional<std::string> depoisDe;
        for (;;) {
          auto lote = AnonimizarLoteRetencao(parada.WithTimeout(kPrazo), **conn, t, opcoes_.dias,
                                             depoisDe, opcoes_.faixa);
          // A table dropped meanwhile, or one no request has brought up to date yet.
          if (!lote && (lote.error().SQLState() == "42P01" || lote.error().SQLState() == "42703"))
            break;
          if (!lote) {
            erro = lote.error();
            break;
          }
          anonimizados += lote->Anonimizados;
          // The missing position marks the table's end, not a count of zero: a batch that
          // anonymised nothing but has an Ultimo is followed by another.
          if (!lote->Ultimo) break;
          depoisDe = lote->Ultimo;
          if (!parada_.Wait(opcoes_.pausa)) return;
        }
        // Also reached when the loop above left a missing or outdated table, since that sets no
        // erro.
        if (!erro) {
          auto eventos = AnonimizarEventosRetencao(parada.WithTimeout(kPrazo), **conn, t);
          if (!eventos && eventos.error().SQLState() != "42P01") erro = eventos.error();
        }
        if (erro) break;
      }
      if (!erro && opcoes_.diasAuditoria > 0) {
        if (auto atos = ApagarAuditoria(**conn); atos) {
          if (*atos < 0) return;
        } else {
          erro = atos.error();
        }
      }
      // Comes before the logging below, because a stop during the pass can show up as a failed
      // call.
      if (parada.Done()) return;
      if (anonimizados > 0) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - inicio)
                            .count();
        slog::Default()->Info("retencao_concluida",
                              {slog::Int("registros", anonimizados), slog::Int("dur_ms", ms)});
      }
      if (erro) {
        LogErro(*erro);
        if (!parada_.Wait(std::min<std::chrono::milliseconds>(kAposErro, opcoes_.intervalo)))
          return;
        break;  // a new connection, which must win the lock again
      }
      // The connection stays open during this wait, which keeps the lock and the lead.
      if (!parada_.Wait(opcoes_.intervalo)) return;
    }
  }
}

}  // namespace db
