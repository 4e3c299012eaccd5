#pragma once
// This instance's memory of refusals (internal/db/recusas_memoria.hpp): on when MEMORIA_RECUSAS
// is above 0 and a direct session can hear the product tables' notices, at
// DATABASE_URL_NOTIFICACOES or, unset, at DATABASE_URL; off otherwise, and then every survey
// request asks the database as it always did. One INFO line "memoria_recusas" at start-up says
// which, and why when off.
#include <prometheus/collectable.h>

#include <memory>

#include "cmd/server/config.hpp"
#include "internal/db/recusas_escuta.hpp"
#include "internal/db/recusas_memoria.hpp"
#include "lib/ctx/context.hpp"
#include "lib/slog/logger.hpp"

struct Recusas {
  std::shared_ptr<db::MemoriaRecusas> memoria;  // null when off
  std::unique_ptr<db::EscutaRecusas> escuta;
};

// Checks the address (within a few seconds of c) and starts listening there.
Recusas StartRecusas(const ctx::Context& c, const config& cfg, slog::Logger& log);

// nps_recusas_memoria_{acertos,faltas,invalidacoes}_total, _entradas, _bytes and _escutando.
std::shared_ptr<const prometheus::Collectable> ColetorRecusas(const Recusas& r);
