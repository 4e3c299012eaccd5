#pragma once
// How handlers answer: every answer names its Content-Type, a database failure is one ERROR
// line, and a client that hung up gets no answer and no ERROR.
#include <string_view>

#include "lib/errors/error.hpp"
#include "lib/http/response_writer.hpp"

namespace uzonps {

// "text/plain; charset=utf-8".
void WriteText(http::ResponseWriter& w, int status, std::string_view body);

// As the results API answers: "application/json; charset=utf-8", never cached.
void WriteJSON(http::ResponseWriter& w, int status, std::string_view body);
// {"erro":{"codigo":"...","mensagem":"..."}} through WriteJSON: a stable code that clients
// branch on, and a message for people.
void WriteErrorJSON(http::ResponseWriter& w, int status, std::string_view codigo,
                    std::string_view mensagem);

// As the survey API and the panel's address echo answer, which their clients already read:
// "application/json", and the body followed by a newline.
void WriteJSONLine(http::ResponseWriter& w, int status, std::string_view body);

// The ERROR line `msg` with the error's message (err): a database failure, an unreadable file.
// A request's error that is its client hanging up (ctx::ErrCanceled: the request's context
// ends so only when the client hangs up or stops reading, never at its deadline) is no failure:
// then nothing is logged here and ClienteDesistiu(msg) ends the request instead.
void LogError(std::string_view msg, const errors::Error& err);

// Ends the request whose client went away during `etapa`: throws http::ClientGone, which the
// request log turns into one INFO line "requisicao cancelada pelo cliente" with the route and
// the client, and the request metrics count under the class "cancelado". No answer is written.
[[noreturn]] void ClienteDesistiu(std::string_view etapa);

}  // namespace uzonps
