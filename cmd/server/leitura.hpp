#pragma once
// The standby the heavy reads go to (DATABASE_URL_LEITURA, internal/db/leitura.hpp): its pool,
// the layer that tells each answer read there how far behind the standby was, and its gauges.
#include <prometheus/collectable.h>

#include <memory>

#include "cmd/server/config.hpp"
#include "internal/db/leitura.hpp"
#include "lib/ctx/context.hpp"
#include "lib/http/handler.hpp"

// Null without DATABASE_URL_LEITURA. The standby need not answer now: until it does, reads go to
// `primario`.
std::shared_ptr<const db::Leitura> StartLeitura(const config& cfg,
                                                std::shared_ptr<pg::Pool> primario);

// The header an answer read on the standby carries: its lag in seconds, at the first read.
inline constexpr std::string_view kHeaderAtrasoReplica = "X-Atraso-Replica";

// Notes the reads of each request (db::RegistroLeitura) and, when one went to the standby, sets
// kHeaderAtrasoReplica before the status goes out.
http::Middleware LeituraMiddleware();

// nps_leitura_replica (1 while reads go to the standby) and nps_replica_atraso_segundos (-1 while
// it does not answer).
std::shared_ptr<const prometheus::Collectable> ColetorLeitura(
    std::shared_ptr<const db::Leitura> leitura);
