/*
 * Builds connection pools from a database URL in two ways that share one configuration step. Both
 * return early with the parse error, so a URL that does not parse never reaches Open. NewPool then
 * proves the server answers before it hands the pool over, while NewPoolLeitura returns the result
 * of Open as it is.
 */
#include "internal/db/pool.hpp"

#include <string>

namespace db {

namespace {

std::expected<pg::Config, pg::Error> ConfigPool(std::string_view databaseURL, std::string_view nome,
                                                int maxConns, std::string_view zona) {
  auto cfg = pg::ParseConfig(databaseURL);
  if (!cfg) return std::unexpected(cfg.error().Wrap("parse " + std::string(nome)));
  cfg->max_conns = maxConns;
  cfg->min_conns = 0;
  cfg->max_lifetime = std::chrono::hours(1);
  cfg->max_idle = std::chrono::minutes(10);
  // Added after the settings that parsing the URL produced, which stay in the list.
  cfg->settings.emplace_back("TimeZone", zona);
  cfg->prepareBatches = true;
  return cfg;
}

}  // namespace

std::expected<std::shared_ptr<pg::Pool>, pg::Error> NewPoolLeitura(std::string_view databaseURL,
                                                                   int maxConns,
                                                                   std::string_view zona) {
  auto cfg = ConfigPool(databaseURL, "DATABASE_URL_LEITURA", maxConns, zona);
  if (!cfg) return std::unexpected(cfg.error());
  // The function takes no context, so Open gets a default one and no caller's deadline applies.
  return pg::Pool::Open(ctx::Context(), *std::move(cfg));
}

std::expected<std::shared_ptr<pg::Pool>, pg::Error> NewPool(const ctx::Context& ctx,
                                                            std::string_view databaseURL,
                                                            int maxConns, std::string_view zona) {
  auto cfg = ConfigPool(databaseURL, "DATABASE_URL", maxConns, zona);
  if (!cfg) return std::unexpected(cfg.error());

  auto pool = pg::Pool::Open(ctx, *std::move(cfg));
  if (!pool) return std::unexpected(pool.error());

  // The 5 s limit covers the ping alone; Open above ran under the caller's own ctx.
  if (auto ping = (*pool)->Ping(ctx.WithTimeout(std::chrono::seconds(5))); !ping) {
    (*pool)->Close();
    return std::unexpected(ping.error());
  }
  return *pool;
}

}  // namespace db
