#include "internal/db/pool.hpp"

namespace db {

std::expected<std::shared_ptr<pg::Pool>, pg::Error> NewPool(const ctx::Context& ctx,
                                                            std::string_view databaseURL,
                                                            int maxConns, std::string_view zona) {
  auto cfg = pg::ParseConfig(databaseURL);
  if (!cfg) return std::unexpected(cfg.error().Wrap("parse DATABASE_URL"));
  cfg->max_conns = maxConns;
  cfg->min_conns = 0;
  cfg->max_lifetime = std::chrono::hours(1);
  cfg->max_idle = std::chrono::minutes(10);
  cfg->settings.emplace_back("TimeZone", zona);
  cfg->prepareBatches = true;

  auto pool = pg::Pool::Open(ctx, *std::move(cfg));
  if (!pool) return std::unexpected(pool.error());

  if (auto ping = (*pool)->Ping(ctx.WithTimeout(std::chrono::seconds(5))); !ping) {
    (*pool)->Close();
    return std::unexpected(ping.error());
  }
  return *pool;
}

}  // namespace db
