/*
 * Passes the panel's date and month texts straight through to the contratos functions that format
 * them.
 */
#include "internal/uzonps/painel/painel_page.hpp"

#include "internal/contratos/instante.hpp"

namespace uzonps {

std::string formatarDataPainel(std::chrono::system_clock::time_point t) {
  return contratos::DataPainel(t);
}

std::string NomeDoMes(std::string_view mes) { return contratos::MesPainel(mes); }

}  // namespace uzonps
