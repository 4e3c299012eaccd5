#pragma once
// The retention job: anonymises (see AnonimizarLoteRetencao in dados_pessoais.hpp) the records
// whose last activity is more than `dias` days old, in every product table, in small batches.
//
// It runs on its own connection, outside the request pool, and only while that connection
// holds a session advisory lock, so that of several instances on one database one works at a
// time; another takes over when the holder's connection ends (the process stopped or was
// killed, or the database restarted). Every batch is one statement, so a kill or a restart
// loses at most that batch, which a later pass does again; a pass repeats every `intervalo`.
// Errors are logged ("erro na retencao") and retried after a pause; one INFO line
// ("retencao_concluida") follows each pass that anonymised something.
#include <chrono>
#include <cstdint>
#include <thread>

#include "lib/ctx/stop_flag.hpp"
#include "lib/pg/config.hpp"

namespace db {

class Retencao {
 public:
  struct Opcoes {
    pg::Config banco;
    std::int64_t dias = 0;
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

  const Opcoes opcoes_;
  ctx::StopFlag parada_;
  std::jthread thread_;
};

}  // namespace db
