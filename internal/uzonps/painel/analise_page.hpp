#pragma once
// The panel's analysis page as one HTML text.
#include <string>

#include "internal/contratos/analise.hpp"

namespace uzonps {

// The whole analysis page for `d`: headline, trend picture with its table, score
// distribution, response rate, tenants with the lowest NPS, and the filter form.
std::string BuildAnaliseHTML(const contratos::AnaliseDados& d);

}  // namespace uzonps
