#pragma once
// The panel's own pages (the panel itself, the analysis, the comment explorer, its themes and
// the login), rendered through the shared page templates (internal/uzonps/handlerkit/pages.hpp).
#include <expected>
#include <string>
#include <vector>

#include "internal/contratos/analise.hpp"
#include "internal/contratos/comentarios.hpp"
#include "internal/contratos/painel.hpp"
#include "internal/uzonps/handlerkit/pages.hpp"
#include "lib/errors/error.hpp"

namespace uzonps {

// A month's row of the pages' NPS tables: Mes (as the pages write it), Detratores, Neutros,
// Promotores, Total, NPS.
tmpl::List LinhasMensais(const std::vector<contratos::NPSMensal>& meses);

std::expected<std::string, errors::Error> BuildPainelHTML(const contratos::PainelDados& d);
std::expected<std::string, errors::Error> BuildAnaliseHTML(const contratos::AnaliseDados& d);
std::expected<std::string, errors::Error> BuildComentariosHTML(
    const contratos::ComentariosDados& d);
std::expected<std::string, errors::Error> BuildTemasHTML(const contratos::ComentariosDados& d);
// With `sso`, the page links to the single sign-on.
std::expected<std::string, errors::Error> BuildLoginHTML(bool sso = false);

}  // namespace uzonps
