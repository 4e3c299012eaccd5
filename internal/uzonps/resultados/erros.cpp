/*
 * Sends a finished JSON text as a response, with the headers set before the status is written.
 * Errors build their inner object first and leave through the same function, so both kinds carry
 * the same headers.
 */
#include "internal/uzonps/resultados/erros.hpp"

#include "lib/json/write.hpp"

namespace uzonps {

void EscreverJSON(http::ResponseWriter& w, int status, std::string_view corpo) {
  w.Header().Set("Content-Type", "application/json; charset=utf-8");
  w.Header().Set("Cache-Control", "no-store");
  w.WriteHeader(status);
  (void)w.Write(corpo);
}

void EscreverErro(http::ResponseWriter& w, int status, std::string_view codigo,
                  std::string_view mensagem) {
  const std::string erro =
      json::Object().String("codigo", codigo).String("mensagem", mensagem).Text();
  // Raw, because `erro` is already JSON; String would quote it as text.
  EscreverJSON(w, status, json::Object().Raw("erro", erro).Text());
}

}  // namespace uzonps
