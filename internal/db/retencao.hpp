#pragma once
// The retention job: anonymises (see AnonimizarLoteRetencao in dados_pessoais.hpp) the records
// whose last activity is more than `dias` days old, in every product table, in small batches;
// and deletes the audit trail's acts recorded more than `diasAuditoria` days ago
// (ApagarAtosAntigos in auditoria.hpp), in batches too. Either count 0 leaves its data alone.
//
// It runs on its own connection, outside the request pool, and only while that connection
// holds a session advisory lock, so that of several instances on one database one works at a
// time; another takes over when the holder's connection ends (the process stopped or was
// killed, or the database restarted). Every batch is one statement, so a kill or a restart
// loses at most that batch, which a later pass does again; a pass repeats every `intervalo`.
// Errors are logged ("erro na retencao") and retried after a pause; one INFO line
// ("retencao_concluida") follows each pass that anonymised something, and one
// ("retencao_auditoria_concluida", atos, dur_ms) each pass that deleted acts.
#include <chrono>
#include <cstdint>
#include <expected>
#include <thread>

#include "lib/ctx/stop_flag.hpp"
#include "lib/pg/config.hpp"
#include "lib/pg/conn.hpp"
#include "lib/pg/error.hpp"

namespace db {

class Retencao {
 public:
  struct Opcoes {
    pg::Config banco;
    std::int64_t dias = 0;
    std::int64_t diasAuditoria = 0;
    std::int64_t faixa = 500;             // rows looked at per batch
    std::chrono::milliseconds pausa{20};  // between batches
    std::chrono::seconds intervalo{600};  // between passes
  };

  // Starts the job's thread.
  explicit Retencao(Opcoes o);
  // Stops the job, cancelling the statement in progress, and waits for its thread.
  ~Retencao();
  Retencao(const Retencao&) = delete;
  Retencao& operator=(const Retencao&) = delete;

 private:
  void Run();
  // The audit trail's batches of one pass; how many acts went, or -1 when the job stopped.
  std::expected<std::int64_t, pg::Error> ApagarAuditoria(pg::Conn& conn);

  const Opcoes opcoes_;
  ctx::StopFlag parada_;
  std::jthread thread_;
};

}  // namespace db
