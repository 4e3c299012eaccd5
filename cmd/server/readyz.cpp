#include "cmd/server/readyz.hpp"

#include <atomic>

#include "internal/db/prontidao.hpp"

http::Handler NovoReadyz(std::shared_ptr<pg::Pool> pool, std::shared_ptr<slog::Logger> logger) {
  auto pronto = std::make_shared<std::atomic<bool>>(true);
  return [pool = std::move(pool), logger = std::move(logger), pronto](http::ResponseWriter& w,
                                                                      http::Request& r) {
    auto ok = db::ChecarProntidao(r.context, *pool);
    if (ok) {
      if (!pronto->exchange(true)) logger->Info("prontidao recuperada");
      return w.WriteHeader(200);
    }
    if (pronto->exchange(false))
      logger->Error("prontidao perdida", {slog::Err(ok.error().Message())});
    w.WriteHeader(503);
    (void)w.Write("banco indisponivel");
  };
}
