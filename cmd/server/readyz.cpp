/*
 * Answers the readiness probe from two sources: the stop flag, looked at first so that a stopping
 * instance skips the database, and then the store's own check.
 */
#include "cmd/server/readyz.hpp"

#include <atomic>

http::Handler ReadyzHandler(db::StoreBase store, std::shared_ptr<slog::Logger> logger,
                            std::shared_ptr<const std::atomic<bool>> parando) {
  // Shared by every copy of the handler; it starts true, so an ordinary first success logs
  // nothing.
  auto pronto = std::make_shared<std::atomic<bool>>(true);
  return [store = std::move(store), logger = std::move(logger), pronto,
          parando = std::move(parando)](http::ResponseWriter& w, http::Request& r) {
    if (parando->load()) {
      w.WriteHeader(503);
      (void)w.Write("encerrando");
      return;
    }
    auto ok = store.CheckReady(r.context);
    if (ok) {
      if (!pronto->exchange(true)) logger->Info("prontidao recuperada");
      return w.WriteHeader(200);
    }
    // exchange returns the previous value, so of several probes failing at once just one logs the
    // change.
    if (pronto->exchange(false)) {
      logger->Error("prontidao perdida", {slog::Err(ok.error().Message())});
    }
    w.WriteHeader(503);
    (void)w.Write("banco indisponivel");
  };
}
