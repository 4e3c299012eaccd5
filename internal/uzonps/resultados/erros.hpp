#pragma once
// How the API answers: JSON (application/json; charset=utf-8), never cached, and an error as
// {"erro":{"codigo":"...","mensagem":"..."}} whose code is stable (clients branch on it) and
// whose message is for people.
#include <string>
#include <string_view>

#include "lib/http/response_writer.hpp"

namespace uzonps {

void EscreverJSON(http::ResponseWriter& w, int status, std::string_view corpo);
void EscreverErro(http::ResponseWriter& w, int status, std::string_view codigo,
                  std::string_view mensagem);

}  // namespace uzonps
