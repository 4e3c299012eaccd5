#pragma once
// The panel's one time zone: the months of its reports, the dates it shows, the days of its
// filters and the times of its export are all civil time there. The database sessions use the
// same zone (db::NewPool), so what SQL counts per month agrees with what the pages show.
//
// Chosen once at start-up, before the server serves (SetZonaPainel); read-only after that,
// by every request thread. Until then it is db::kZonaPadrao.
#include <cctz/time_zone.h>

#include <optional>
#include <string>
#include <string_view>

namespace uzonps {

// The zone `nome` from the system's time-zone database. When that database cannot give the
// default zone, a fixed zone of three hours behind UTC stands in for it; any other name that
// does not load gives nullopt.
std::optional<cctz::time_zone> LoadZona(std::string_view nome);

// Makes `nome` the panel's zone; `zona` is LoadZona(nome).
void SetZonaPainel(std::string nome, cctz::time_zone zona);

const cctz::time_zone& ZonaPainel();
const std::string& NomeZonaPainel();

}  // namespace uzonps
