/*
 * Writes the handlers' answers, each setting its headers first, then the status, then the body,
 * and ends requests whose client has gone.
 */
#include "internal/uzonps/handlerkit/answers.hpp"

#include <string>

#include "lib/ctx/context.hpp"
#include "lib/http/handler.hpp"
#include "lib/json/write.hpp"
#include "lib/slog/logger.hpp"

namespace uzonps {

void WriteText(http::ResponseWriter& w, int status, std::string_view body) {
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.WriteHeader(status);
  (void)w.Write(body);
}

void WriteJSON(http::ResponseWriter& w, int status, std::string_view body) {
  w.Header().Set("Content-Type", "application/json; charset=utf-8");
  w.Header().Set("Cache-Control", "no-store");
  w.WriteHeader(status);
  (void)w.Write(body);
}

void WriteErrorJSON(http::ResponseWriter& w, int status, std::string_view codigo,
                    std::string_view mensagem) {
  // The inner object is built as text and put in with Raw, since String would quote it as a JSON
  // string.
  const std::string erro =
      json::Object().String("codigo", codigo).String("mensagem", mensagem).Text();
  WriteJSON(w, status, json::Object().Raw("erro", erro).Text());
}

void WriteJSONLine(http::ResponseWriter& w, int status, std::string_view body) {
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(status);
  // The copy lets body and newline go out in a single write.
  std::string linha(body);
  linha.push_back('\n');
  (void)w.Write(linha);
}

void LogError(std::string_view msg, const errors::Error& err) {
  // ClienteDesistiu never returns, so neither the ERROR line nor the caller's code after LogError
  // runs. Callers must therefore be ready for an exception here.
  if (err.Is(ctx::ErrCanceled)) ClienteDesistiu(msg);
  slog::Default()->Error(msg, {slog::Err(err.Message())});
}

void ClienteDesistiu(std::string_view etapa) { throw http::ClientGone(std::string(etapa)); }

}  // namespace uzonps
