#pragma once
// The one time zone of everything the service shows people: the panel's months, dates and
// filters, the results API's days and offsets, the exports and the webhook page. The database
// sessions use the same zone (db::NewPool), and queries that turn a day into an instant bind
// its name, so what SQL counts per day or month agrees with what the answers show.
//
// Set once at start-up, before the server serves (SetZona); read-only after that, by every
// request thread. Until then it is kZonaPadrao.
#include <cctz/time_zone.h>

#include <optional>
#include <string>
#include <string_view>

namespace contratos {

inline constexpr std::string_view kZonaPadrao = "America/Sao_Paulo";

// The zone `nome` from the system's time-zone database. When that database cannot give the
// default zone, a fixed zone three hours behind UTC stands in for it (the default has kept
// that offset all year since 2019); any other name that does not load gives nullopt.
std::optional<cctz::time_zone> LoadZona(std::string_view nome);

// Makes `nome` the zone; false, changing nothing, when LoadZona(nome) gives nullopt.
bool SetZona(std::string_view nome);

const cctz::time_zone& Zona();
// Its name, as PostgreSQL takes it for TimeZone and AT TIME ZONE.
const std::string& NomeZona();

}  // namespace contratos
