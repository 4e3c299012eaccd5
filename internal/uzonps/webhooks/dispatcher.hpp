#pragma once
// The background delivery of the outbox: one thread per destination, on every instance.
//
// Each thread claims the due deliveries of its destination (four per attempt its concurrency
// allows at once), sends them over that many connections, and records the outcomes; with none due
// it looks again every half second. A destination that hangs or fails holds only its own thread:
// survey requests never wait on a delivery, and the backlog of a receiver that fails forever stays
// in the table, never in memory. A claimed delivery is leased for five times its time limit plus 5
// s; a process that dies (or stops) with deliveries in flight leaves them to be sent again after
// the lease, so a receiver may see an event twice, and tells the copies apart by the event id.
//
// One more thread deletes, every ten minutes, the events written more than seven days ago
// whose every delivery was delivered (their deliveries go with them), so the outbox keeps a
// week of history and the backlog; dead deliveries stay until retried.
//
// Logs one INFO "webhook_entregue" per delivery and one WARN "webhook_falhou" per failed
// attempt (with "morta" true when it gave up), naming the destination and never its URL or
// secret; database failures are ERROR lines.
#include <memory>
#include <thread>
#include <vector>

#include "internal/db/webhook_store.hpp"
#include "internal/uzonps/webhooks/config.hpp"
#include "internal/uzonps/webhooks/metricas.hpp"
#include "lib/ctx/stop_flag.hpp"

namespace uzonps {

class WebhookDispatcher {
 public:
  WebhookDispatcher(std::shared_ptr<const WebhookConfig> cfg, db::WebhookStore store,
                    std::shared_ptr<WebhookMetricas> metricas);
  // Stop().
  ~WebhookDispatcher();
  WebhookDispatcher(const WebhookDispatcher&) = delete;
  WebhookDispatcher& operator=(const WebhookDispatcher&) = delete;

  void Start();
  // Stops every thread and waits for them; attempts in flight are abandoned to their leases.
  // Idempotent.
  void Stop();

 private:
  struct Worker;
  void Run(Worker& l);
  void Prune();

  std::shared_ptr<const WebhookConfig> cfg_;
  db::WebhookStore store_;
  std::shared_ptr<WebhookMetricas> metricas_;
  ctx::StopFlag parada_;
  std::vector<std::unique_ptr<Worker>> linhas_;
  std::thread limpeza_;
};

}  // namespace uzonps
