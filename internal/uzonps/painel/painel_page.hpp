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

// Local civil time in America/Sao_Paulo as "dd/mm/yyyy hh:mm"; without a time-zone
// database a fixed zone three hours behind UTC gives the same text.
std::string formatarDataPainel(std::chrono::system_clock::time_point t);
// The panel's zone as loaded now (formatarDataPainel loads it once), with its fallback.
cctz::time_zone CarregarZonaPainel();
std::string FormatarDataEm(std::chrono::system_clock::time_point t, const cctz::time_zone& z);

// The page number of the "pagina" parameter: leading blanks and one sign, digits up to the
// first non-digit; no digit or a value beyond 64 bits gives 1; below 1 gives 1.
std::int64_t PaginaDoParametro(std::string_view v);

// The labelled product selector of the panel's forms: one option per product, the one
// byte-for-byte equal to `produto` selected.
void SeletorProduto(std::string& out, const std::vector<std::string>& produtos,
                    std::string_view produto);

// The panel's style sheet, which its other pages share.
std::string EstiloPainel();

// The whole panel page for `d`.
std::string BuildPainelHTML(const contratos::PainelDados& d);

}  // namespace uzonps
