#pragma once
// The accounts page (/painel/contas) and its forms: create, change the role, disable or enable
// again, set a new password. Administrators only (papeis_rotas.cpp); every post passes the
// panel's same-origin check first. Each change of an account ends its sessions, and is recorded
// in the audit trail before it is made (a change that cannot be recorded is not made), marked
// completed or not once made.
#include <memory>

#include "internal/db/auditoria_store.hpp"
#include "internal/uzonps/painel/contas_painel.hpp"
#include "lib/http/router.hpp"

namespace uzonps {

void RegisterContasPages(http::Router& guardado, std::shared_ptr<const ContasPainel> contas,
                         std::shared_ptr<const db::AuditoriaStore> auditoria);

}  // namespace uzonps
