#pragma once
// The one table of who may use each panel route: the least role for every method and pattern
// under /painel, whichever capability registered it. The panel's guard refuses a route the
// table does not name (to every role), and the server does not start while one is missing
// (RotasSemPapel), so a new route cannot be reached before its line is written here.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/uzonps/handlerkit/ator.hpp"
#include "lib/http/router.hpp"

namespace uzonps {

struct RotaPainel {
  std::string_view metodo;
  std::string_view rota;  // as the router holds it, with the "/painel" prefix
  // The least role; nothing for the routes that need no login (the login and the logout).
  std::optional<Papel> papel;
};

// Every line of the table.
const std::vector<RotaPainel>& RotasPainel();
// The line for `metodo` (HEAD as GET) and `rota`, or null.
const RotaPainel* RotaDoPainel(std::string_view metodo, std::string_view rota);
// "METHOD pattern" of each route of `r` under /painel that the table does not name.
std::vector<std::string> RotasSemPapel(const http::Router& r);

}  // namespace uzonps
