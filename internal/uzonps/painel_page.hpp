#pragma once
// The panel page as one HTML text, and the pieces it is made of.
#include <cctz/time_zone.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/contratos/painel.hpp"

namespace uzonps {

// Local civil time in the panel's zone (zona_painel.hpp) as "dd/mm/yyyy hh:mm"; in the default
// America/Sao_Paulo without a time-zone database, a fixed zone three hours behind UTC gives
// the same text.
std::string formatarDataPainel(std::chrono::system_clock::time_point t);
// The default zone as loaded now, with its fallback.
cctz::time_zone carregarZonaPainel();
std::string formatarDataEm(std::chrono::system_clock::time_point t, const cctz::time_zone& z);

// The page number of the "pagina" parameter: leading blanks and one sign, digits up to the
// first non-digit; no digit or a value beyond 64 bits gives 1; below 1 gives 1.
std::int64_t paginaDoParametro(std::string_view v);

// The labelled product selector of the panel's forms: one option per product, the one
// byte-for-byte equal to `produto` selected.
void seletorProduto(std::string& out, const std::vector<std::string>& produtos,
                    std::string_view produto);

// The panel's style sheet, which its other pages share.
std::string estiloPainel();

// The whole panel page for `d`.
std::string montarPainelHTML(const contratos::PainelDados& d);

}  // namespace uzonps
