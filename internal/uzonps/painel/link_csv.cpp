/*
 * Builds the query string of the answer export from a page's filter, in one form for each cell
 * separator, and works out on which day a period of months begins.
 */
#include "internal/uzonps/painel/link_csv.hpp"

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>
#include <fmt/format.h>

#include <chrono>

#include "internal/contratos/zona.hpp"
#include "lib/http/url.hpp"

namespace uzonps {

std::string LinkCSV(std::string_view produto, const contratos::FiltroCSV& filtro,
                    bool pontoEVirgula) {
  std::string out = fmt::format("/painel/respostas.csv?produto={}", http::QueryEscape(produto));
  // A filter that is not set leaves its parameter out, while one set to an empty string is still
  // sent, as "idioma=".
  auto par = [&](std::string_view nome, const std::optional<std::string>& v) {
    if (v) out += fmt::format("&{}={}", nome, http::QueryEscape(*v));
  };
  if (filtro.SomenteNotasBaixas) out += "&baixas=1";
  if (filtro.Grupo) out += fmt::format("&grupo={}", contratos::NomeGrupo(*filtro.Grupo));
  par("idioma", filtro.Idioma);
  par("inquilino", filtro.Inquilino);
  par("desde", filtro.Desde);
  par("ate", filtro.Ate);
  par("estado", filtro.Estado);
  if (pontoEVirgula) out += "&separador=%3B";
  return out;
}

void AddLinksCSV(tmpl::Record& pagina, std::string_view produto,
                 const contratos::FiltroCSV& filtro) {
  pagina.push_back({"LinkCSV", LinkCSV(produto, filtro, false)});
  pagina.push_back({"LinkCSVPontoEVirgula", LinkCSV(produto, filtro, true)});
}

std::string InicioDoPeriodo(std::int64_t meses) {
  const auto agora = std::chrono::time_point_cast<cctz::seconds>(std::chrono::system_clock::now());
  // Cutting to the civil month before subtracting keeps the day out of the sum: 31 March less one
  // month is February, and January 2025 less 2 gives "2024-11-01".
  cctz::civil_month mes(cctz::convert(agora, contratos::Zona()));
  mes -= meses;
  return fmt::format("{:04}-{:02}-01", mes.year(), mes.month());
}

}  // namespace uzonps
